# Writes OUTPUT, a C++ source that defines stowlet::boardAsset() over the
# files listed in FILES (separated by "|"), each as a byte array. Runs as
# `cmake -DOUTPUT=... -DFILES=... -P EmbedFiles.cmake` at build time.
string(REPLACE "|" ";" files "${FILES}")
set(arrays "")
set(entries "")
set(index 0)
foreach(file IN LISTS files)
  get_filename_component(name "${file}" NAME)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Lines of 24 bytes keep the generated file readable by tools.
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const unsigned char kAsset${index}[] = {\n${bytes}0};\n")
  string(APPEND entries "    {\"${name}\", {reinterpret_cast<const char*>(kAsset${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.new" "// Generated from board/web/ by cmake/EmbedFiles.cmake; do not edit.
#include \"board/BoardAssets.h\"

#include <array>

namespace stowlet {
namespace {

${arrays}
const std::array<stowlet::BoardAsset, ${index}> kAssets = {{
${entries}}};

}  // namespace

std::optional<BoardAsset> boardAsset(std::string_view name) {
  for (const BoardAsset& asset : kAssets) {
    if (asset.name == name) return asset;
  }
  return std::nullopt;
}

}  // namespace stowlet
")
# Only a changed file is rewritten, so an unchanged page rebuilds nothing.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
