/* What another X client sees of a window: whether it can take the keyboard, and a
 * close asked the way a window manager's close button asks it.
 *   xprobe grab             prints "free" or "held" (the keyboard is grabbed by someone)
 *   xprobe close WINDOW     sends WM_DELETE_WINDOW to the window */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xcb/xcb.h>

static xcb_atom_t atom(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
  xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
  free(r);
  return a;
}

int main(int argc, char **argv) {
  int screenNo = 0;
  xcb_connection_t *c = xcb_connect(NULL, &screenNo);
  if (xcb_connection_has_error(c)) {
    fprintf(stderr, "xprobe: no display\n");
    return 2;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNo; ++i) xcb_screen_next(&it);
  xcb_window_t root = it.data->root;
  if (argc == 2 && strcmp(argv[1], "grab") == 0) {
    xcb_grab_keyboard_reply_t *r = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), NULL);
    const int ok = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    free(r);
    if (ok) xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    xcb_flush(c);
    puts(ok ? "free" : "held");
  } else if (argc == 3 && strcmp(argv[1], "close") == 0) {
    xcb_client_message_event_t ev;
    memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = (xcb_window_t)strtoul(argv[2], NULL, 0);
    ev.type = atom(c, "WM_PROTOCOLS");
    ev.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, ev.window, XCB_EVENT_MASK_NO_EVENT, (const char *)&ev);
    xcb_flush(c);
  } else {
    fprintf(stderr, "usage: xprobe grab | xprobe close WINDOW\n");
    return 2;
  }
  xcb_disconnect(c);
  return 0;
}
