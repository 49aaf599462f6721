// Answers come back in any order. Each read, and each event that makes a read stale, takes a
// ticket; an answer acts only if its ticket is still the newest one (`isNewest`), or no older
// than the last one that acted (`use`). `isOutrun` asks the second question without acting, for
// work that can stop early before it would act.

export function createTickets() {
  let issued = 0;
  let used = 0;
  const isOutrun = (ticket) => ticket < used;
  return {
    take: () => ++issued,
    isNewest: (ticket) => ticket === issued,
    isOutrun,
    use(ticket) {
      if (isOutrun(ticket)) return false;
      used = ticket;
      return true;
    },
  };
}
