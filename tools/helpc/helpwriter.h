// The help compiler's back end: help topics to the bytes of a help file ("FBHF").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tv/helpfile.h"

// Why a topic cannot be stored in the given width (a field too small for a value, a
// cross reference outside the text), or an empty text when it can.
std::string helpTopicProblem(const HelpTopic& topic, HelpIntWidth width);

// Writes a help file: the topics back to back in the given order, then an index of
// index.size() entries, each a position in topics or -1. Fails (nothing returned, the
// reason in *error) when a value does not fit its field in the chosen width.
std::optional<std::vector<uint8_t>> encodeHelpFile(const std::vector<HelpTopic>& topics, const std::vector<int>& index,
                                                   HelpIntWidth width, std::string* error = nullptr);
