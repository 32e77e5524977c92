/* Watches the pixels of a program's X window from the moment it is mapped, as a person in front of
 * the screen would see them, and prints one line per distinct frame:
 *
 *   window_probe --pid PID --background RRGGBB [--interval-ms N] [--timeout-ms N] [--until-drawn]
 *
 *   mapped <t>
 *   frame <t> background=<share> white=<share> other=<share> edges=<count> centre=<RRGGBB>
 *   drawn <t>                     (the first frame that holds drawn content)
 *   gone <t>                      (the window was unmapped or destroyed)
 *
 * <t> is seconds on CLOCK_BOOTTIME, the clock of /proc/uptime and of the start times in
 * /proc/PID/stat, so a caller can say how long after a process started a frame was shown.
 * <share>s count the window's pixels near the given background colour, white ones, and the rest;
 * edges counts pixels whose brightness differs sharply from their right-hand neighbour's, as text
 * and borders do, and an empty or blank window does not. A frame "holds drawn content" once it
 * has at least 200 such edges. The window is the top-level client window whose _NET_WM_PID is
 * PID, as the window manager lists it (_NET_CLIENT_LIST). The frames are read through MIT-SHM
 * (XShmGetImage), so polling every few milliseconds costs the X server little. Exits 0 after the
 * window went away, after the first drawn frame with --until-drawn, or at the time-out; 1 on a
 * usage or X error, 2 when no such window was mapped in time. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <errno.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

enum { drawn_edges = 200, background_tolerance = 24, edge_contrast = 96 };

typedef struct {
  long pid;
  uint32_t background;
  long interval_ms;
  long timeout_ms;
  bool until_drawn;
} Options;

typedef struct {
  unsigned long background, white, other, edges;
  uint32_t centre;
  uint64_t digest;
} FrameSummary;

static double boottime_now(void) {
  struct timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static void sleep_ms(long ms) {
  struct timespec pause = {.tv_sec = ms / 1000, .tv_nsec = (ms % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

static bool parse_number(const char* text, int base, long* value) {
  char* end = NULL;
  errno = 0;
  *value = strtol(text, &end, base);
  return errno == 0 && end != text && *end == '\0' && *value >= 0;
}

static bool parse_options(int argc, char** argv, Options* options) {
  *options = (Options){.pid = -1, .background = 0, .interval_ms = 5, .timeout_ms = 30000, .until_drawn = false};
  bool have_background = false;
  for (int i = 1; i < argc; i++) {
    const char* name = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : NULL;
    long number = 0;
    if (strcmp(name, "--until-drawn") == 0) {
      options->until_drawn = true;
    } else if (value == NULL) {
      return false;
    } else if (strcmp(name, "--pid") == 0 && parse_number(value, 10, &number) && number > 0) {
      options->pid = number, i++;
    } else if (strcmp(name, "--background") == 0 && strlen(value) == 6 && parse_number(value, 16, &number)) {
      options->background = (uint32_t)number, have_background = true, i++;
    } else if (strcmp(name, "--interval-ms") == 0 && parse_number(value, 10, &number) && number > 0) {
      options->interval_ms = number, i++;
    } else if (strcmp(name, "--timeout-ms") == 0 && parse_number(value, 10, &number) && number > 0) {
      options->timeout_ms = number, i++;
    } else {
      return false;
    }
  }
  return options->pid > 0 && have_background;
}

static bool window_property(Display* display, Window window, Atom property, Atom type, unsigned long* count,
                            unsigned char** data) {
  Atom actual_type;
  int format;
  unsigned long after;
  *data = NULL;
  return XGetWindowProperty(display, window, property, 0, 4096, False, type, &actual_type, &format, count, &after,
                            data) == Success &&
         *data != NULL && actual_type == type && format == 32;
}

/* The managed client window of the process, or None while there is none. */
static Window find_client(Display* display, long pid) {
  const Atom client_list = XInternAtom(display, "_NET_CLIENT_LIST", False);
  const Atom wm_pid = XInternAtom(display, "_NET_WM_PID", False);
  unsigned long count = 0;
  unsigned char* data = NULL;
  Window found = None;
  if (window_property(display, DefaultRootWindow(display), client_list, XA_WINDOW, &count, &data)) {
    const unsigned long* clients = (const unsigned long*)(void*)data;
    for (unsigned long i = 0; i < count && found == None; i++) {
      unsigned long pid_count = 0;
      unsigned char* pid_data = NULL;
      if (window_property(display, clients[i], wm_pid, XA_CARDINAL, &pid_count, &pid_data) && pid_count == 1 &&
          (long)*(const unsigned long*)(void*)pid_data == pid) {
        found = clients[i];
      }
      if (pid_data != NULL) XFree(pid_data);
    }
  }
  if (data != NULL) XFree(data);
  return found;
}

static int ignore_x_errors(Display* display, XErrorEvent* event) {
  (void)display, (void)event;
  return 0;
}

static unsigned channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFFu; }

static unsigned distance(uint32_t a, uint32_t b) {
  unsigned largest = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const unsigned x = channel(a, shift), y = channel(b, shift);
    const unsigned d = x > y ? x - y : y - x;
    if (d > largest) largest = d;
  }
  return largest;
}

static unsigned brightness(uint32_t pixel) {
  return (299u * channel(pixel, 16) + 587u * channel(pixel, 8) + 114u * channel(pixel, 0)) / 1000u;
}

static FrameSummary summarise(const XImage* image, uint32_t background) {
  FrameSummary summary = {0};
  summary.digest = 1469598103934665603ull;
  for (int y = 0; y < image->height; y++) {
    const uint32_t* row = (const uint32_t*)(const void*)(image->data + (long)y * image->bytes_per_line);
    for (int x = 0; x < image->width; x++) {
      const uint32_t pixel = row[x] & 0xFFFFFFu;
      summary.digest = (summary.digest ^ pixel) * 1099511628211ull;
      if (distance(pixel, background) <= background_tolerance) {
        summary.background++;
      } else if (channel(pixel, 0) >= 240 && channel(pixel, 8) >= 240 && channel(pixel, 16) >= 240) {
        summary.white++;
      } else {
        summary.other++;
      }
      if (x + 1 < image->width) {
        const unsigned here = brightness(pixel), next = brightness(row[x + 1] & 0xFFFFFFu);
        if ((here > next ? here - next : next - here) > edge_contrast) summary.edges++;
      }
    }
  }
  const uint32_t* middle =
      (const uint32_t*)(const void*)(image->data + (long)(image->height / 2) * image->bytes_per_line);
  summary.centre = middle[image->width / 2] & 0xFFFFFFu;
  return summary;
}

typedef struct {
  XImage* image;
  XShmSegmentInfo segment;
} SharedImage;

static bool shared_image_create(Display* display, int width, int height, SharedImage* shared) {
  const int screen = DefaultScreen(display);
  memset(shared, 0, sizeof *shared);
  shared->image = XShmCreateImage(display, DefaultVisual(display, screen), (unsigned)DefaultDepth(display, screen),
                                  ZPixmap, NULL, &shared->segment, (unsigned)width, (unsigned)height);
  if (shared->image == NULL || shared->image->bits_per_pixel != 32) return false;
  shared->segment.shmid = shmget(IPC_PRIVATE, (size_t)shared->image->bytes_per_line * (size_t)height, IPC_CREAT | 0600);
  if (shared->segment.shmid < 0) return false;
  shared->segment.shmaddr = shared->image->data = shmat(shared->segment.shmid, NULL, 0);
  shmctl(shared->segment.shmid, IPC_RMID, NULL); /* freed once both sides detach */
  if (shared->segment.shmaddr == (char*)-1) return false;
  shared->segment.readOnly = False;
  return XShmAttach(display, &shared->segment) != 0;
}

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, &options)) {
    fputs("usage: window_probe --pid PID --background RRGGBB [--interval-ms N] [--timeout-ms N] [--until-drawn]\n",
          stderr);
    return 1;
  }
  Display* display = XOpenDisplay(NULL);
  if (display == NULL || !XShmQueryExtension(display)) {
    fputs("window_probe: cannot open the display, or it has no MIT-SHM\n", stderr);
    return 1;
  }
  XSetErrorHandler(ignore_x_errors); /* the window may go away between two requests */
  const double deadline = boottime_now() + (double)options.timeout_ms / 1000.0;

  Window window = None;
  XWindowAttributes attributes;
  while (boottime_now() < deadline) {
    if (window == None) window = find_client(display, options.pid);
    if (window != None && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
      break;
    }
    sleep_ms(options.interval_ms);
  }
  if (window == None || attributes.map_state != IsViewable) {
    fprintf(stderr, "window_probe: no mapped window of process %ld\n", options.pid);
    return 2;
  }
  printf("mapped %.4f\n", boottime_now());
  fflush(stdout);

  SharedImage shared;
  if (!shared_image_create(display, attributes.width, attributes.height, &shared)) {
    fputs("window_probe: cannot set up a shared-memory image\n", stderr);
    return 1;
  }
  uint64_t last_digest = 0;
  bool drawn = false;
  while (boottime_now() < deadline) {
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
        !XShmGetImage(display, window, shared.image, 0, 0, AllPlanes)) {
      printf("gone %.4f\n", boottime_now());
      break;
    }
    const double shown = boottime_now();
    const FrameSummary frame = summarise(shared.image, options.background);
    if (frame.digest != last_digest) {
      last_digest = frame.digest;
      const double total = (double)(frame.background + frame.white + frame.other);
      printf("frame %.4f background=%.4f white=%.4f other=%.4f edges=%lu centre=%06X\n", shown,
             (double)frame.background / total, (double)frame.white / total, (double)frame.other / total, frame.edges,
             (unsigned)frame.centre);
      if (!drawn && frame.edges >= drawn_edges) {
        drawn = true;
        printf("drawn %.4f\n", shown);
      }
      fflush(stdout);
      if (drawn && options.until_drawn) break;
    }
    sleep_ms(options.interval_ms);
  }
  fflush(stdout);
  XShmDetach(display, &shared.segment);
  XCloseDisplay(display);
  shmdt(shared.segment.shmaddr);
  return 0;
}
