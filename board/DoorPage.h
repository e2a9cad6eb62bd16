// The page a person sees when the board's door turns a browser away: a
// stale or missing address, or a name other than the bound one. A page and
// not the API's JSON, because it is read by a person in a browser tab; it
// says what happened and how to get an address that works.
#pragma once

#include <string>

#include "board/BoardHTTP.h"

namespace stowlet {

// Whether a refusal of `request` is read by a person (a page loaded by
// GET or HEAD outside /api/) rather than by the page's own scripts.
bool wantsDoorPage(const BoardRequest& request);

// A self-contained HTML page with `status`: `heading`, then `sentence` and
// the way to a new address. Both texts are the board's own, never the
// request's, so nothing a visitor sends ends up in the page.
BoardResponse doorPage(int status, const std::string& heading, const std::string& sentence);

}  // namespace stowlet
