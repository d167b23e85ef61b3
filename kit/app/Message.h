// BMessage: a what code and named, typed fields (each field an array of values).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "EntryRef.h"
#include "SupportDefs.h"

// Holds a message as a map from field name to a typed list of values, beside the public code
// `what`. Typed Add, Find and Replace calls sit next to raw-data calls that take an explicit type,
// and the forms without an index work on value 0. Results are reported as a status_t, with found
// values written through pointer arguments. BInvoker depends on plain copying: it stamps and sends
// a copy, so its own message stays reusable.
class BString;

// These share the 32-bit space of `what` with every other message code, so a new code must differ
// from them.
enum : uint32 {
  B_QUIT_REQUESTED = FourCC("_QRQ"),
  B_PULSE = FourCC("PUPL"),
  B_SIMPLE_DATA = FourCC("DATA"),
  B_CANCEL = FourCC("CNCL"),
  B_REFS_RECEIVED = FourCC("RRCV"),
  B_SAVE_REQUESTED = FourCC("SAVE"),
};

class BMessage {
 public:
  uint32 what = 0;

  BMessage() = default;
  explicit BMessage(uint32 what) : what(what) {}
  // Memberwise copying duplicates the field map with its byte vectors and nested messages, so
  // changing the copy leaves the source alone.
  BMessage(const BMessage&) = default;
  BMessage& operator=(const BMessage&) = default;
  // Virtual so that a derived message can be deleted through a BMessage pointer, as the unique_ptr
  // in BInvoker does.
  virtual ~BMessage() = default;

  // Raw data. fixedSize: every value of the field has the same size.
  status_t AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
                   bool fixedSize = true, int32 count = 1);
  // The caller supplies no buffer: an address and a size come back through the two pointers.
  status_t FindData(const char* name, type_code type, int32 index, const void** data,
                    ssize_t* numBytes) const;
  status_t FindData(const char* name, type_code type, const void** data, ssize_t* numBytes) const {
    return FindData(name, type, 0, data, numBytes);
  }
  status_t ReplaceData(const char* name, type_code type, int32 index, const void* data,
                       ssize_t numBytes);
  status_t ReplaceData(const char* name, type_code type, const void* data, ssize_t numBytes) {
    return ReplaceData(name, type, 0, data, numBytes);
  }

  status_t AddInt32(const char* name, int32 value);
  status_t AddInt64(const char* name, int64 value);
  status_t AddFloat(const char* name, float value);
  status_t AddDouble(const char* name, double value);
  status_t AddBool(const char* name, bool value);
  status_t AddString(const char* name, const char* value);
  status_t AddString(const char* name, const BString& value);
  status_t AddPointer(const char* name, const void* value);
  status_t AddRef(const char* name, const entry_ref* ref);
  status_t AddMessage(const char* name, const BMessage* message);

  status_t FindInt32(const char* name, int32 index, int32* value) const;
  status_t FindInt32(const char* name, int32* value) const { return FindInt32(name, 0, value); }
  // Unlike FindInt32, the number getters from here on take no index; a later value is reached
  // through FindData with its type and index.
  status_t FindInt64(const char* name, int64* value) const;
  status_t FindFloat(const char* name, float* value) const;
  status_t FindDouble(const char* name, double* value) const;
  status_t FindBool(const char* name, bool* value) const;
  status_t FindString(const char* name, int32 index, const char** value) const;
  status_t FindString(const char* name, const char** value) const { return FindString(name, 0, value); }
  status_t FindString(const char* name, BString* value) const;
  status_t FindPointer(const char* name, void** value) const;
  status_t FindRef(const char* name, int32 index, entry_ref* ref) const;
  status_t FindRef(const char* name, entry_ref* ref) const { return FindRef(name, 0, ref); }
  status_t FindMessage(const char* name, BMessage* message) const;

  status_t ReplaceInt32(const char* name, int32 value);
  status_t ReplaceString(const char* name, const char* value);

  // Convenience getters with a default, for the field that may be missing.
  int32 GetInt32(const char* name, int32 dflt) const;
  const char* GetString(const char* name, const char* dflt) const;

  status_t GetInfo(const char* name, type_code* type, int32* count = nullptr) const;
  bool HasField(const char* name, type_code type = B_ANY_TYPE) const;
  status_t RemoveName(const char* name);
  status_t MakeEmpty();
  int32 CountNames(type_code type = B_ANY_TYPE) const;
  // Looks at fields only: BMessage(B_CANCEL) with nothing added is empty although `what` is set.
  bool IsEmpty() const { return fields_.empty(); }

 private:
  // One type covers the whole field, while each value has its own byte vector and therefore its
  // own length.
  struct Field {
    type_code type = 0;
    std::vector<std::vector<char>> values;
    // BMessage is still incomplete here; std::vector allows that since C++17, provided the class
    // is complete before the vector's members are used.
    std::vector<BMessage> messages;  // only for B_MESSAGE_TYPE
  };
  const Field* Lookup(const char* name, type_code type) const;

  // One entry per name, ordered by name and not by insertion. A map keeps an entry's address
  // steady while other names come and go.
  std::map<std::string, Field> fields_;
};
