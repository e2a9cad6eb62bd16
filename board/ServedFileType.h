// How the board sends a stored file to the browser: its Content-Type, chosen
// by the file name's extension, and whether the browser could run it as a
// page (HTML, SVG, XML), in which case it goes out only as a download in a
// sandbox, never as a live document of the board's origin.
#pragma once

#include <filesystem>
#include <string>

namespace stowlet {

struct ServedFileType {
  std::string contentType;      // "application/octet-stream" when unknown
  bool active = false;          // could run script or load resources if rendered
  bool inlineViewable = false;  // image, video, audio, PDF or plain text

  static ServedFileType of(const std::filesystem::path& file);
};

}  // namespace stowlet
