#include "board/DoorPage.h"

#include "support/HTMLText.h"

namespace stowlet {

bool wantsDoorPage(const BoardRequest& request) {
  if (request.method != "GET" && request.method != "HEAD") return false;
  return request.path != "/api" && request.path.rfind("/api/", 0) != 0;
}

BoardResponse doorPage(int status, const std::string& heading, const std::string& sentence) {
  BoardResponse page;
  page.status = status;
  page.contentType = "text/html; charset=utf-8";
  page.body =
      "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      // No style sheet: the page's own lies behind the same door, and
      // the board's policy allows no inline style. The browser's own
      // look, light or dark as the person chose, reads well enough.
      "<meta name=\"color-scheme\" content=\"light dark\">"
      // The texts are fixed sentences and the board's own address, escaped all
      // the same so that a later sentence cannot become markup by accident.
      "<link rel=\"icon\" href=\"data:,\"><title>Stowlet: " +
      htmlText(heading) + "</title><main><h1>" + htmlText(heading) + "</h1><p>" +
      htmlText(sentence) +
      "</p><p>To get an address that works, run <code>stowlet serve</code> in a "
      "terminal (or stop it and run it again) and open the address it prints; each "
      "run prints a new one, good for one browser.</p></main></html>\n";
  return page;
}

}  // namespace stowlet
