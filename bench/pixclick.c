// pixclick X Y RX RY RW RH WATCH_MS HOLD_MS: with the pointer resting at X,Y, grabs the screen
// region RX,RY,RW,RH, presses the first button (released after HOLD_MS) and grabs the region
// again and again for WATCH_MS. Prints the milliseconds from the press to the first grab that
// differs from the one before the press, and to the last change seen ("-1" when none).
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  if (argc != 9) {
    fprintf(stderr, "usage: pixclick X Y RX RY RW RH WATCH_MS HOLD_MS\n");
    return 2;
  }
  int x = atoi(argv[1]), y = atoi(argv[2]), rx = atoi(argv[3]), ry = atoi(argv[4]);
  int rw = atoi(argv[5]), rh = atoi(argv[6]);
  double watch = atof(argv[7]), hold = atof(argv[8]);
  Display* d = XOpenDisplay(NULL);
  if (!d) return 1;
  int s = DefaultScreen(d);
  XShmSegmentInfo shm;
  XImage* im = XShmCreateImage(d, DefaultVisual(d, s), DefaultDepth(d, s), ZPixmap, NULL, &shm, rw, rh);
  size_t n = (size_t)im->bytes_per_line * im->height;
  shm.shmid = shmget(IPC_PRIVATE, n, IPC_CREAT | 0600);
  shm.shmaddr = im->data = shmat(shm.shmid, 0, 0);
  shm.readOnly = False;
  XShmAttach(d, &shm);
  shmctl(shm.shmid, IPC_RMID, 0);
  char* before = malloc(n);
  char* last = malloc(n);
  XTestFakeMotionEvent(d, s, x, y, 0);
  XSync(d, False);
  struct timespec rest = {0, 200 * 1000000};
  nanosleep(&rest, 0);  // the hover look settles first
  XShmGetImage(d, RootWindow(d, s), im, rx, ry, AllPlanes);
  memcpy(before, im->data, n);
  memcpy(last, im->data, n);
  double t0 = now_ms(), first = -1, settled = -1;
  XTestFakeButtonEvent(d, 1, True, 0);
  XSync(d, False);
  int up = 0;
  while (now_ms() - t0 < watch) {
    if (!up && now_ms() - t0 >= hold) {
      XTestFakeButtonEvent(d, 1, False, 0);
      XSync(d, False);
      up = 1;
    }
    XShmGetImage(d, RootWindow(d, s), im, rx, ry, AllPlanes);
    double t = now_ms() - t0;
    if (first < 0 && memcmp(im->data, before, n) != 0) first = t;
    if (memcmp(im->data, last, n) != 0) {
      settled = t;
      memcpy(last, im->data, n);
    }
  }
  printf("%.1f %.1f\n", first, settled);
  XShmDetach(d, &shm);
  shmdt(shm.shmaddr);
  XCloseDisplay(d);
  return 0;
}
