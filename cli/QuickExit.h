// The end of a stowlet process.
#pragma once

namespace stowlet::cli {

// Ends the process with `status` once what it printed is out, without
// running the destructors of static objects and the finalisers of every
// library it loaded: after a download those are some hundred libraries
// (the media module's), about 20 ms of work that changes nothing on disk,
// since every command has closed its library before it returns. A build
// with the sanitizers ends the usual way, so that their leak check runs.
[[noreturn]] void exitAtOnce(int status);

}  // namespace stowlet::cli
