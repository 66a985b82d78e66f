#pragma once

namespace isp {

class Tool;

/// The read-unlock exchange of the legacy boot loaders (sized images of layouts 65,536 and
/// 32,768, ISP module "103" and above): "(" and eight bytes whose sum is the layout's value of
/// the settings, the first seven drawn at random, then "T" and the same eight inverted, each
/// acknowledged. Nothing to do for other devices. False on a stop.
bool ReadUnlock(Tool& tool);

} // namespace isp
