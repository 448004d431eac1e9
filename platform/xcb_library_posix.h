#pragma once

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace wardix::platform {

// The libxcb calls of this program, each named as in libxcb without the
// "xcb_" prefix.
#define WARDIX_XCB_FUNCTIONS(X)                                                                       \
    X(connect) X(disconnect) X(connection_has_error) X(get_setup) X(setup_roots_iterator) X(screen_next)  \
    X(get_extension_data) X(request_check) X(intern_atom) X(intern_atom_reply) X(get_property)            \
    X(get_property_reply) X(get_property_value) X(get_property_value_length) X(query_tree)               \
    X(query_tree_reply) X(query_tree_children) X(query_tree_children_length) X(get_window_attributes)     \
    X(get_window_attributes_reply) X(get_input_focus) X(get_input_focus_reply) X(set_input_focus_checked) \
    X(configure_window) X(send_event) X(get_keyboard_mapping) X(get_keyboard_mapping_reply)               \
    X(get_keyboard_mapping_keysyms) X(get_keyboard_mapping_keysyms_length)

// libxcb, loaded when a display is first looked for rather than linked, so
// that the keeper runs on a machine without any X library.
struct XcbLibrary {
#define WARDIX_XCB_POINTER(name) decltype(&::xcb_##name) name = nullptr;
    WARDIX_XCB_FUNCTIONS(WARDIX_XCB_POINTER)
#undef WARDIX_XCB_POINTER
    // Its XTEST part, which presses keys: both null when it is not installed.
    decltype(&::xcb_test_fake_input) test_fake_input = nullptr;
    xcb_extension_t *test_id = nullptr;
};

// Loaded once, on the first call; null when libxcb is not installed.
const XcbLibrary *xcbLibrary();

}  // namespace wardix::platform
