#pragma once

// The audio service lives in its own module; the page's services reach it here.
#include "audio/audio_service.h"
