// The three kinds a capture and an item record share, with their exact wire
// strings. Plain values and pure functions, callable from any thread.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace stowlet {

// Which service something was saved from; "local" is an imported file.
enum class SourceKind { local, x, pinterest, dribbble, instagram, web };

// How a file is shown and treated.
enum class MediaKind { image, video, gif, file };

// What an attachment is to its item; "remote" exists only in item records.
enum class AssetRole { original, preview, remote };

inline constexpr std::array<SourceKind, 6> allSourceKinds{
    SourceKind::local,    SourceKind::x,         SourceKind::pinterest,
    SourceKind::dribbble, SourceKind::instagram, SourceKind::web};

// The wire string of each value (static storage).
const char* toString(SourceKind kind);
const char* toString(MediaKind kind);
const char* toString(AssetRole role);

// Exact, case-sensitive matches of the wire strings; nullopt for anything else.
std::optional<SourceKind> sourceKindFromString(std::string_view text);
std::optional<MediaKind> mediaKindFromString(std::string_view text);
std::optional<AssetRole> assetRoleFromString(std::string_view text);

// The service an address belongs to, judged by its host and X post path;
// "web" for anything unrecognised or unparsable, never "local".
SourceKind sourceKindForLink(std::string_view address);

}  // namespace stowlet
