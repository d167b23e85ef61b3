/*
 * Hands label and message to BMenuItem and keeps translator id and format unchecked.
 */
#include "TranslatorMenuItem.h"

TranslatorMenuItem::TranslatorMenuItem(const char* label, BMessage* message, uint32 translatorId, uint32 format)
    : BMenuItem(label, message), translatorId_(translatorId), format_(format) {}

TranslatorMenuItem::~TranslatorMenuItem() = default;
