/* Starts a program and reports when its window is mapped on the X display:
 * the watcher listens for every top-level window being mapped (an X event,
 * not a poll), so the time is exact to the event's delivery. Then it reads
 * the process's peak resident size, ends the program and waits for it.
 *
 *   map_watch [--timeout SECONDS] [--linger SECONDS] TITLE -- COMMAND [ARGUMENT]...
 *
 * --linger leaves the program running that long after the map before it is
 * ended (for traces that it writes after its window is mapped).
 * TITLE is a part of the window's title (UTF-8). Prints one line,
 * "MILLISECONDS PEAK_KIB CPU_MS STARTED MAPPED": the time from just before
 * the program was started to its window being mapped; the process's VmHWM
 * and the processor time all its threads have used, both at that moment (0
 * when unreadable); and both moments on the raw monotonic clock in
 * milliseconds (Wine's debug timestamps count on the same clock, in
 * seconds). Exit code 1 when the program ends or the time runs out before
 * such a window shows, 2 on a usage error. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC_RAW, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static Atom g_net_wm_name, g_utf8;

/* Whether the window's title (the UTF-8 one, else the plain one) holds `part`. */
static int title_matches(Display* display, Window w, const char* part) {
  Atom type;
  int format, found = 0;
  unsigned long count, after;
  unsigned char* data = NULL;
  if (XGetWindowProperty(display, w, g_net_wm_name, 0, 1024, False, g_utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data) {
    found = strstr((const char*)data, part) != NULL;
    XFree(data);
    if (found) return 1;
  }
  char* name = NULL;
  if (XFetchName(display, w, &name) && name) {
    found = strstr(name, part) != NULL;
    XFree(name);
  }
  return found;
}

/* VmHWM of a process in KiB, 0 when it cannot be read. */
static long peak_kib(pid_t pid) {
  char path[64], line[256];
  long kib = 0;
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, "VmHWM:", 6) == 0) kib = strtol(line + 6, NULL, 10);
  }
  fclose(f);
  return kib;
}

/* Processor time of all the process's threads in ms, from the scheduler's
 * statistics (nanoseconds on the processor); 0 when unreadable. */
static double cpu_ms(pid_t pid) {
  char path[64];
  double ns = 0;
  snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
  DIR* tasks = opendir(path);
  if (!tasks) return 0;
  for (struct dirent* t; (t = readdir(tasks)) != NULL;) {
    if (t->d_name[0] == '.') continue;
    char stat_path[sizeof path + sizeof t->d_name + 16];
    unsigned long long on_cpu = 0;
    snprintf(stat_path, sizeof stat_path, "%s/%s/schedstat", path, t->d_name);
    FILE* f = fopen(stat_path, "r");
    if (!f) continue;
    if (fscanf(f, "%llu", &on_cpu) == 1) ns += (double)on_cpu;
    fclose(f);
  }
  closedir(tasks);
  return ns / 1e6;
}

static void end_program(pid_t pid) {
  int status;
  kill(pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

int main(int argc, char** argv) {
  double timeout_s = 120, linger_s = 0;
  int at = 1;
  for (; at + 1 < argc && strncmp(argv[at], "--", 2) == 0 && argv[at][2]; at += 2) {
    if (strcmp(argv[at], "--timeout") == 0) {
      timeout_s = atof(argv[at + 1]);
    } else if (strcmp(argv[at], "--linger") == 0) {
      linger_s = atof(argv[at + 1]);
    } else {
      break;
    }
  }
  if (at + 2 >= argc || strcmp(argv[at + 1], "--") != 0) {
    fprintf(stderr,
            "usage: map_watch [--timeout SECONDS] [--linger SECONDS] TITLE -- COMMAND "
            "[ARGUMENT]...\n");
    return 2;
  }
  const char* title = argv[at];
  char** command = argv + at + 2;

  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "map_watch: cannot open the display\n");
    return 2;
  }
  g_net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  g_utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const double start = now_ms();
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    close(ConnectionNumber(display));
    execvp(command[0], command);
    _exit(127);
  }

  double mapped_at = -1;
  while (mapped_at < 0) {
    while (XPending(display) && mapped_at < 0) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.type == MapNotify) {
        if (title_matches(display, e.xmap.window, title)) {
          mapped_at = now_ms();
        } else {
          /* A title given after mapping still counts, from when it is given. */
          XSelectInput(display, e.xmap.window, PropertyChangeMask);
        }
      } else if (e.type == PropertyNotify &&
                 (e.xproperty.atom == g_net_wm_name || e.xproperty.atom == XA_WM_NAME) &&
                 title_matches(display, e.xproperty.window, title)) {
        mapped_at = now_ms();
      }
    }
    if (mapped_at >= 0) break;
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      fprintf(stderr, "map_watch: %s ended before a window titled \"%s\" was mapped\n", command[0],
              title);
      return 1;
    }
    if (now_ms() - start > timeout_s * 1e3) {
      fprintf(stderr, "map_watch: no window titled \"%s\" within %.0f s\n", title, timeout_s);
      end_program(pid);
      return 1;
    }
    struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    if (poll(&fd, 1, 20) < 0 && errno != EINTR) return 2;
  }
  const long kib = peak_kib(pid);
  const double cpu = cpu_ms(pid);
  printf("%.1f %ld %.0f %.1f %.1f\n", mapped_at - start, kib, cpu, start, mapped_at);
  fflush(stdout);
  if (linger_s > 0) usleep((useconds_t)(linger_s * 1e6));
  end_program(pid);
  XCloseDisplay(display);
  return 0;
}
