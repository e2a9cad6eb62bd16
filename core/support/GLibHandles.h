// Deleters that let std::unique_ptr own GLib memory, GObject references,
// GErrors and byte buffers; shared by the media, MIME and text layout code.
#pragma once

#include <glib-object.h>

#include <memory>

namespace stowlet {

struct GObjectUnref {
  void operator()(void* object) const {
    if (object) g_object_unref(object);
  }
};

struct GFreeDeleter {
  void operator()(void* memory) const { g_free(memory); }
};

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

}  // namespace stowlet
