// BPopUpMenu lives with BMenu.
#pragma once
#include "Menu.h"
