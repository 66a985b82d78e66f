/*
 * Reads the whole marker file in binary mode, which keeps CR LF intact on Windows, and compares it
 * with the service code plus CR LF.
 */
#include "config/ServiceMode.h"

#include <fstream>
#include <iterator>
#include <string>

#include "config/Settings.h"

namespace isp {

bool serviceModeEnabled(const Settings& settings) {
    std::ifstream in(settings.serviceMarkerPath(), std::ios::binary);
    if (!in) return false;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return content.size() == 9 && content == settings.service.code + "\r\n";
}

} // namespace isp
