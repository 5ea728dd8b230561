#pragma once
// The car picture: a clean side view of a saloon on white, with a back arrow.

#include "image.h"

Image DrawCarPicture();  // 213
