#pragma once
#include <QPixmap>
#include <optional>
#include <string_view>

namespace isp {

/// The picture a button shows, by its resource name: "IA_" (active) or "II_" (inactive)
/// followed by "prog", "stop", "info" or "open", letter case ignored. Drawn as vectors at the
/// screen's pixel density, 31 x 31 logical pixels. Nothing for an unknown name.
std::optional<QPixmap> ButtonPicture(std::string_view resourceName, qreal devicePixelRatio);

} // namespace isp
