// One thumbnail as a whole process, for media_processor to compare with the
// reference tools: MediaProcessor::process on one original of a library,
// linked with only the libraries the core's media code uses.
//
//   media_processor_once LIBRARY ITEM_ID RELATIVE_PATH image|video
#include <cstdio>
#include <string>

#include "files/LibraryPaths.h"
#include "media/MediaProcessor.h"

int main(int argc, char** argv) {
  using namespace stowlet;
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s LIBRARY ITEM_ID RELATIVE_PATH image|video\n", argv[0]);
    return 2;
  }
  Attachment attachment;
  attachment.id = "THUMBNAIL";
  attachment.kind = std::string(argv[4]) == "video" ? MediaKind::video : MediaKind::image;
  attachment.path = argv[3];
  const Attachment result = MediaProcessor().process(attachment, argv[2], LibraryPaths(argv[1]));
  if (result.error || !result.thumbnailPath) {
    std::fprintf(stderr, "%s\n", result.error.value_or("no thumbnail").c_str());
    return 1;
  }
  return 0;
}
