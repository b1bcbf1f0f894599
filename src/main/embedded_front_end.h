#pragma once
// The front-end build, compiled into the program (generated at build time).
#include "framework/assets.h"

namespace ravelin {

framework::AssetTable embeddedFrontEnd();

}  // namespace ravelin
