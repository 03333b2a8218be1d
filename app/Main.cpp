#include "app/VireonApplication.h"

START_JUCE_APPLICATION(VireonApplication)
