// std::unique_ptr owners of what uriparser allocates while it parses a
// reference (the path segments, a parsed IP address), shared by every user
// of uriparser.
#pragma once

#include <uriparser/Uri.h>

#include <memory>

namespace stowlet {

// Frees the members of a UriUriA that lives elsewhere (on the stack): taken
// once parsing succeeded.
struct UriMembersFree {
  void operator()(UriUriA* uri) const { uriFreeUriMembersA(uri); }
};
using UriMembersOwner = std::unique_ptr<UriUriA, UriMembersFree>;

// A UriUriA of its own on the heap: its members, then the structure itself.
struct UriFree {
  void operator()(UriUriA* uri) const {
    uriFreeUriMembersA(uri);
    delete uri;
  }
};
using UriPtr = std::unique_ptr<UriUriA, UriFree>;

}  // namespace stowlet
