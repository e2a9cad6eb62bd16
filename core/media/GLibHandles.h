// Deleters that let std::unique_ptr own GLib memory and GObject references.
#pragma once

#include <glib-object.h>

namespace stowlet {

struct GObjectUnref {
  void operator()(void* object) const {
    if (object) g_object_unref(object);
  }
};

struct GFreeDeleter {
  void operator()(void* memory) const { g_free(memory); }
};

}  // namespace stowlet
