// The command line of kvo and kvo-render, read the same way by both: getopt_long in
// order, "--name value", "--name=value" and the short letters (also grouped, "-qo FILE"),
// "--" ending the options. Long names must be written in full: getopt_long's
// abbreviations would make a script's "--sec" mean another option once one is added.
#pragma once

#include <getopt.h>

#include <cstring>
#include <string>
#include <vector>

// One option a program takes.
struct command_option {
  const char* name;  // the long name, without "--"; nullptr for a letter only
  char letter;       // the short form, 0 for none
  bool takesValue;
  int id;  // what CommandLine reports for it
};

// One thing read from the command line.
struct command_item {
  enum kind_t {
    kOption,        // id; value when the option takes one
    kArgument,      // value: a word that is no option, in its place among the options
    kMissingValue,  // id: the option ends the line without its value
    kUnknown,       // no option of the program, an abbreviated name, or a value given
                    // to an option that takes none ("--clip=1")
  };
  kind_t kind = kUnknown;
  int id = 0;
  const char* value = nullptr;
  std::string text;  // as the user wrote the option: "--rate", "-o"; the whole word
                     // for kUnknown ("--loud", "--clip=1", "-x")
};

// Main thread only, one at a time: getopt_long keeps its place in process globals.
class CommandLine {
 public:
  CommandLine(int argc, const char* const* argv, const std::vector<command_option>& options)
      : argc_(argc), argv_(const_cast<char* const*>(argv)), options_(options) {
    // "-": every word in its place (kArgument), so the line reads left to right as it
    // always did, whatever POSIXLY_CORRECT says; in that mode getopt_long never
    // permutes argv, which is why the const_cast above is safe. ":": a missing value is
    // told apart from an unknown option.
    shorts_ = "-:";
    for (size_t i = 0; i < options_.size(); ++i) {
      const command_option& o = options_[i];
      if (o.letter) {
        shorts_ += o.letter;
        if (o.takesValue) shorts_ += ':';
      }
      if (o.name)
        longs_.push_back({o.name, o.takesValue ? required_argument : no_argument, nullptr, kLongBase + int(i)});
    }
    longs_.push_back({nullptr, 0, nullptr, 0});
    optind = 0;  // glibc: start afresh, also when a line was read before
    opterr = 0;  // the programs word their own errors
  }

  // The next item; false after the last.
  bool Next(command_item* item) {
    *item = command_item();
    if (ended_) {
      if (rest_ >= argc_) return false;
      item->kind = command_item::kArgument;
      item->value = argv_[rest_++];
      return true;
    }
    const int at = optind > 0 ? optind : 1;  // the word a long option is read from
    int longIndex = -1;
    const int c = getopt_long(argc_, argv_, shorts_.c_str(), longs_.data(), &longIndex);
    if (c == -1) {
      ended_ = true;
      rest_ = optind;
      return Next(item);
    }
    if (c == 1) {
      item->kind = command_item::kArgument;
      item->value = optarg;
      return true;
    }
    const bool longWord = at < argc_ && std::strncmp(argv_[at], "--", 2) == 0;
    if (c == '?') {
      item->kind = command_item::kUnknown;
      item->text = longWord ? std::string(argv_[at]) : std::string("-") + char(optopt);
      return true;
    }
    const command_option* o = Find(c == ':' ? optopt : c);
    if (!o) {  // cannot happen: getopt_long returns only what it was given
      item->kind = command_item::kUnknown;
      item->text = at < argc_ ? argv_[at] : "";
      return true;
    }
    if (longWord) {
      const char* written = argv_[at] + 2;
      const size_t length = std::strcspn(written, "=");
      if (length != std::strlen(o->name) || std::strncmp(written, o->name, length) != 0) {
        item->kind = command_item::kUnknown;
        item->text = argv_[at];
        return true;
      }
      item->text = std::string("--") + o->name;
    } else {
      item->text = std::string("-") + o->letter;
    }
    item->id = o->id;
    if (c == ':') {
      item->kind = command_item::kMissingValue;
      return true;
    }
    item->kind = command_item::kOption;
    item->value = o->takesValue ? optarg : nullptr;
    return true;
  }

 private:
  static constexpr int kLongBase = 0x100;  // above every letter

  const command_option* Find(int code) const {
    if (code >= kLongBase && size_t(code - kLongBase) < options_.size()) return &options_[size_t(code - kLongBase)];
    for (const command_option& o : options_)
      if (o.letter && o.letter == code) return &o;
    return nullptr;
  }

  int argc_;
  char* const* argv_;
  std::vector<command_option> options_;
  std::string shorts_;
  std::vector<option> longs_;
  bool ended_ = false;
  int rest_ = 0;
};
