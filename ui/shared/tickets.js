// Answers come back in any order. Each read, and each event that makes a read stale, takes a
// ticket; an answer acts only if its ticket is still the newest one (`isNewest`), or no older
// than the last one that acted (`use`).

export function createTickets() {
  let issued = 0;
  let used = 0;
  return {
    take: () => ++issued,
    isNewest: (ticket) => ticket === issued,
    use(ticket) {
      if (ticket < used) return false;
      used = ticket;
      return true;
    },
  };
}
