// Black-box latency of a real program's window, seen from the X server.
//
//   keylatency keys WINDOW COUNT LETTERS [GAP_MS]
//     sends COUNT letter keys through XTest to the focused WINDOW, one every GAP_MS, and
//     times each from the key to the window's first and last damage of that key.
//   keylatency start COMMAND [ARG...]
//     starts COMMAND and times it from the exec to the first and the last damage of its
//     first burst of painting (the first frame that shows content), and its RSS then.
//
// Prints one line "name median p99 max n" per figure, in milliseconds.
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, size_t(q * (v.size() - 1) + 0.5));
  return v[i];
}

void report(const char *name, const std::vector<double> &v) {
  std::printf("%-14s median %7.2f  p99 %7.2f  max %7.2f  n %zu\n", name, quantile(v, 0.5), quantile(v, 0.99),
              v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()), v.size());
}

struct X {
  xcb_connection_t *c = nullptr;
  xcb_screen_t *screen = nullptr;
  uint8_t damageEvent = 0;

  X() {
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
      std::fprintf(stderr, "keylatency: no X display\n");
      std::exit(2);
    }
    screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_damage_id);
    if (!ext || !ext->present) {
      std::fprintf(stderr, "keylatency: the server has no DAMAGE\n");
      std::exit(2);
    }
    damageEvent = ext->first_event + XCB_DAMAGE_NOTIFY;
    free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
  }
  ~X() { xcb_disconnect(c); }

  // Every drawing into the window, its inferiors included, reported as it happens.
  void watch(xcb_window_t w) {
    xcb_damage_damage_t d = xcb_generate_id(c);
    xcb_damage_create(c, d, w, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
  }

  // Waits up to timeoutMs for an event; nullptr when none came.
  xcb_generic_event_t *next(double timeoutMs) {
    if (xcb_generic_event_t *e = xcb_poll_for_event(c)) return e;
    const auto t0 = Clock::now();
    for (;;) {
      const double left = timeoutMs - msSince(t0);
      if (left <= 0) return nullptr;
      pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
      poll(&p, 1, int(left) + 1);
      if (xcb_generic_event_t *e = xcb_poll_for_event(c)) return e;
      if (xcb_connection_has_error(c)) return nullptr;
    }
  }

  bool isDamage(const xcb_generic_event_t *e) const { return (e->response_type & 0x7f) == damageEvent; }

  xcb_keycode_t keycodeOf(xcb_keysym_t sym) {
    const xcb_setup_t *setup = xcb_get_setup(c);
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *r =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr);
    if (!r) return 0;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(r);
    xcb_keycode_t found = 0;
    for (int k = 0; k < count && !found; ++k)
      for (int j = 0; j < r->keysyms_per_keycode; ++j)
        if (syms[k * r->keysyms_per_keycode + j] == sym) {
          found = xcb_keycode_t(first + k);
          break;
        }
    free(r);
    return found;
  }
};

int keys(xcb_window_t window, int count, const std::string &letters, int gapMs) {
  X x;
  x.watch(window);
  xcb_flush(x.c);
  std::vector<xcb_keycode_t> codes;
  for (char ch : letters)
    if (xcb_keycode_t k = x.keycodeOf(xcb_keysym_t(ch))) codes.push_back(k);
  if (codes.empty()) {
    std::fprintf(stderr, "keylatency: none of the letters is on the keyboard\n");
    return 2;
  }
  // Whatever the window still paints from before is not the first key's.
  while (xcb_generic_event_t *e = x.next(300)) free(e);

  std::vector<double> first, last, frames;
  int silent = 0;
  // KL_TRACE=N prints every damage rectangle of the first N keys.
  const int trace = std::getenv("KL_TRACE") ? std::atoi(std::getenv("KL_TRACE")) : 0;
  for (int i = 0; i < count; ++i) {
    const xcb_keycode_t code = codes[(i * 7) % codes.size()];
    const auto t0 = Clock::now();
    xcb_test_fake_input(x.c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(x.c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(x.c);
    double f = -1, l = -1, previous = -1;
    // One frame is the rectangles of one flush, which reach us together but may straddle a
    // tick of the server's millisecond clock: a new frame is damage after a quiet 2 ms.
    int groups = 0;
    // The key's painting is over when the window has been quiet for the rest of the gap.
    while (xcb_generic_event_t *e = x.next(std::max(1.0, gapMs - msSince(t0)))) {
      if (x.isDamage(e)) {
        const double t = msSince(t0);
        if (f < 0) f = t;
        l = t;
        if (previous < 0 || t - previous > 2.0) ++groups;
        previous = t;
        if (trace > i) {
          const auto *d = reinterpret_cast<xcb_damage_notify_event_t *>(e);
          std::printf("key %d  %7.2f ms  %dx%d+%d+%d\n", i, t, d->area.width, d->area.height, d->area.x, d->area.y);
        }
      }
      free(e);
    }
    if (f < 0) {
      ++silent;
      continue;
    }
    first.push_back(f);
    last.push_back(l);
    frames.push_back(double(groups));
  }
  report("first_damage", first);
  report("last_damage", last);
  std::printf("%-14s median %7.2f  max %7.2f  (groups of damage apart by more than 2 ms, per key)\n", "frames",
              quantile(frames, 0.5), frames.empty() ? 0.0 : *std::max_element(frames.begin(), frames.end()));
  if (silent) std::printf("keys without damage: %d\n", silent);
  return 0;
}

long rssKb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

int start(char **argv) {
  X x;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x.c, x.screen->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(x.c);
  xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr); // the mask is in place

  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv);
    _exit(127);
  }
  double first = -1, last = -1;
  // The first burst ends after 400 ms without painting; give up after 20 s.
  while (msSince(t0) < 20000) {
    xcb_generic_event_t *e = x.next(first < 0 ? 20000 - msSince(t0) : 400);
    if (!e) break;
    const uint8_t type = e->response_type & 0x7f;
    if (type == XCB_CREATE_NOTIFY) {
      x.watch(reinterpret_cast<xcb_create_notify_event_t *>(e)->window);
      xcb_flush(x.c);
    } else if (x.isDamage(e)) {
      const double t = msSince(t0);
      if (first < 0) first = t;
      last = t;
    }
    free(e);
  }
  const long rss = rssKb(pid);
  kill(pid, SIGTERM);
  for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) usleep(20000);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  std::printf("start_first %.2f start_content %.2f rss_kb %ld\n", first, last, rss);
  return first < 0 ? 1 : 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc >= 5 && !std::strcmp(argv[1], "keys"))
    return keys(xcb_window_t(std::strtoul(argv[2], nullptr, 0)), std::atoi(argv[3]), argv[4],
                argc > 5 ? std::atoi(argv[5]) : 250);
  if (argc >= 3 && !std::strcmp(argv[1], "start")) return start(argv + 2);
  std::fprintf(stderr, "usage: keylatency keys WINDOW COUNT LETTERS [GAP_MS] | keylatency start COMMAND...\n");
  return 2;
}
