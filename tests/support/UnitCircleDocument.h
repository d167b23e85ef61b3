// A sound document whose terrain is f(x, y) = x and whose orbit is the unit circle
// while the key is down (radii 1, no drift, start centre 0): a note sounds as a sine at
// its own pitch, 440 Hz for note 69.
#pragma once

#include <fstream>
#include <string>

namespace kvotest {

// expression replaces the terrain (a louder one, say).
inline std::string UnitCircleDocument(const char* author = "Unit Circle", const char* expression = "x") {
  auto group = [](const char* name, const char* first, const char* value, bool envelope) {
    std::string g = std::string("  <") + name + ">\n    <" + first + ">" + value + "</" + first +
                    ">\n    <vel>0</vel>\n    <key>0</key>\n    <ctl>0</ctl>\n    <ctlnum>0</ctlnum>\n";
    if (envelope)
      g += std::string("    <envdata><envpoint t=\"0.000000\" val=\"") + value + "\" fku=\"false\"/></envdata>\n";
    return g + "  </" + name + ">\n";
  };
  return std::string(
             "<?xml version=\"1.0\"?>\n"
             "<!DOCTYPE kvosound SYSTEM \"https://kvo-synth.example.org/dtd/kvo-preset-0.2.dtd\">\n\n"
             "<kvosound>\n  <info>\n    <kvoversion>0.2.0 beta</kvoversion>\n    <author>") +
         author +
         "</author>\n  </info>\n"
         "  <kvofunction>\n    <info>\n      <kvoversion>0.2.0 beta</kvoversion>\n      <author>Unit Circle</author>\n"
         "    </info>\n    <expression>" +
         std::string(expression) +
         "</expression>\n    <display>\n      <width>4</width>\n"
         "      <linkfunction>\n        <x>0</x>\n        <y>0</y>\n      </linkfunction>\n"
         "      <linkscreenrel>\n        <x>0.5</x>\n        <y>0.5</y>\n      </linkscreenrel>\n    </display>\n"
         "  </kvofunction>\n" +
         group("dcxdt", "env", "0", true) + group("dcydt", "env", "0", true) + group("ax", "env", "1", true) +
         group("ay", "env", "1", true) + group("cx0", "one", "0", false) + group("cy0", "one", "0", false) +
         "  <fx>1</fx>\n  <fy>1</fy>\n</kvosound>\n";
}

inline void WriteUnitCircleDocument(const std::string& path, const char* author = "Unit Circle",
                                    const char* expression = "x") {
  std::ofstream(path) << UnitCircleDocument(author, expression);
}

}  // namespace kvotest
