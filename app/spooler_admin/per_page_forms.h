#pragma once
// The forms a conversion registers for pages sized to their images: "Quillan <width>x<height> mm".
#include <string>

namespace spooler_admin {

// True when name has the shape of a per-page form's name, letter case aside as the spooler compares names.
bool IsPerPageFormName(const std::string& name);

}  // namespace spooler_admin
