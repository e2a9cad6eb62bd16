// A stored file as the browser should get it: resolved through the
// library's path rules, opened once (what is sent is what was checked), a
// single byte range when asked, a 304 for the copy the browser has, and
// anything that could run as a page sent as a sandboxed download.
#pragma once

#include <string>

#include "board/BoardHTTP.h"

namespace stowlet {

class LibraryPaths;

// `relative` is the stored path inside the library; `downloadName` the file
// name a download is offered under.
BoardResponse fileResponse(const LibraryPaths& paths, const std::string& relative,
                           const std::string& downloadName, const BoardRequest& request);

}  // namespace stowlet
