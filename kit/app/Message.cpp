/*
 * Stores named, typed lists of values as raw bytes, with nested messages kept as whole copies
 * beside them. The typed Add methods pass through AddData, apart from AddMessage, and the scalar
 * Find methods through FindValue, which checks type and size before copying out. Lookup is the
 * shared search by name and type. Results are status codes, and output pointers may be null when
 * the caller only wants to know whether a value is there.
 */
#include "Message.h"

#include <cstring>

#include "String.h"

status_t BMessage::AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
                           bool, int32) {
  if (!name || numBytes < 0 || (!data && numBytes > 0)) return B_BAD_VALUE;
  Field& f = fields_[name];
  // The first value fixes the type of a name: after AddInt32("x", 1), AddString("x", "a") gives
  // B_BAD_TYPE and leaves the field as it was. A further value of the same type is appended, with
  // the next index.
  if (!f.values.empty() && f.type != type) return B_BAD_TYPE;
  f.type = type;
  const char* p = static_cast<const char*>(data);
  f.values.emplace_back(p, p + numBytes);
  return B_OK;
}

// A wrong type looks the same as a missing name to the caller: both give null, which FindData
// turns into B_NAME_NOT_FOUND. B_ANY_TYPE skips the type test.
const BMessage::Field* BMessage::Lookup(const char* name, type_code type) const {
  if (!name) return nullptr;
  auto it = fields_.find(name);
  if (it == fields_.end()) return nullptr;
  if (type != B_ANY_TYPE && it->second.type != type) return nullptr;
  return &it->second;
}

status_t BMessage::FindData(const char* name, type_code type, int32 index, const void** data,
                            ssize_t* numBytes) const {
  const Field* f = Lookup(name, type);
  if (!f) return B_NAME_NOT_FOUND;
  if (index < 0 || size_t(index) >= f->values.size()) return B_BAD_INDEX;
  // The caller gets a pointer into the message, not a copy. It is good only until that value is
  // replaced, the field is removed or the message is destroyed.
  if (data) *data = f->values[index].data();
  if (numBytes) *numBytes = ssize_t(f->values[index].size());
  return B_OK;
}

status_t BMessage::ReplaceData(const char* name, type_code type, int32 index, const void* data,
                               ssize_t numBytes) {
  auto it = fields_.find(name ? name : "");
  if (it == fields_.end()) return B_NAME_NOT_FOUND;
  if (it->second.type != type) return B_BAD_TYPE;
  if (index < 0 || size_t(index) >= it->second.values.size()) return B_BAD_INDEX;
  const char* p = static_cast<const char*>(data);
  // The new value may differ in length from the old one. Assigning can move the bytes, so pointers
  // from an earlier FindData must not be used afterwards.
  it->second.values[index].assign(p, p + numBytes);
  return B_OK;
}

template <class T>
static status_t FindValue(const BMessage& m, const char* name, type_code type, int32 index, T* out) {
  const void* data;
  ssize_t size;
  status_t s = m.FindData(name, type, index, &data, &size);
  if (s != B_OK) return s;
  // AddData takes any length for any type, so the size is checked here: two bytes stored as
  // B_INT32_TYPE give B_BAD_TYPE instead of a read past their end.
  if (size != ssize_t(sizeof(T))) return B_BAD_TYPE;
  if (out) std::memcpy(out, data, sizeof(T));
  return B_OK;
}

status_t BMessage::AddInt32(const char* n, int32 v) { return AddData(n, B_INT32_TYPE, &v, sizeof v); }
status_t BMessage::AddInt64(const char* n, int64 v) { return AddData(n, B_INT64_TYPE, &v, sizeof v); }
status_t BMessage::AddFloat(const char* n, float v) { return AddData(n, B_FLOAT_TYPE, &v, sizeof v); }
status_t BMessage::AddDouble(const char* n, double v) { return AddData(n, B_DOUBLE_TYPE, &v, sizeof v); }
status_t BMessage::AddBool(const char* n, bool v) { return AddData(n, B_BOOL_TYPE, &v, sizeof v); }
// Stores the address itself, not what it points to, so the object must outlive any use of the
// pointer found later.
status_t BMessage::AddPointer(const char* n, const void* v) { return AddData(n, B_POINTER_TYPE, &v, sizeof v); }
status_t BMessage::AddString(const char* n, const char* v) {
  if (!v) return B_BAD_VALUE;
  // The terminating zero is stored too, so "abc" takes 4 bytes, and FindString can hand out the
  // stored bytes directly as a C string.
  return AddData(n, B_STRING_TYPE, v, ssize_t(std::strlen(v) + 1), false);
}
status_t BMessage::AddString(const char* n, const BString& v) { return AddString(n, v.String()); }
status_t BMessage::AddRef(const char* n, const entry_ref* ref) {
  if (!ref) return B_BAD_VALUE;
  // Only the path is kept, in the same zero-terminated form as a string, and FindRef sets only the
  // path again.
  return AddData(n, B_REF_TYPE, ref->path.c_str(), ssize_t(ref->path.size() + 1), false);
}
status_t BMessage::AddMessage(const char* n, const BMessage* m) {
  if (!n || !m) return B_BAD_VALUE;
  Field& f = fields_[n];
  if (!f.values.empty() && f.type != B_MESSAGE_TYPE) return B_BAD_TYPE;
  f.type = B_MESSAGE_TYPE;
  // The empty value is a placeholder that keeps values as long as messages, so GetInfo counts
  // nested messages correctly and the type test above works for them.
  f.values.emplace_back();
  f.messages.push_back(*m);
  return B_OK;
}

status_t BMessage::FindInt32(const char* n, int32 i, int32* v) const { return FindValue(*this, n, B_INT32_TYPE, i, v); }
status_t BMessage::FindInt64(const char* n, int64* v) const { return FindValue(*this, n, B_INT64_TYPE, 0, v); }
status_t BMessage::FindFloat(const char* n, float* v) const { return FindValue(*this, n, B_FLOAT_TYPE, 0, v); }
status_t BMessage::FindDouble(const char* n, double* v) const { return FindValue(*this, n, B_DOUBLE_TYPE, 0, v); }
status_t BMessage::FindBool(const char* n, bool* v) const { return FindValue(*this, n, B_BOOL_TYPE, 0, v); }
status_t BMessage::FindPointer(const char* n, void** v) const { return FindValue(*this, n, B_POINTER_TYPE, 0, v); }

status_t BMessage::FindString(const char* n, int32 i, const char** v) const {
  const void* data;
  ssize_t size;
  status_t s = FindData(n, B_STRING_TYPE, i, &data, &size);
  if (s != B_OK) return s;
  // Points into the message and lives only as long as the stored value; the BString overload hands
  // the text to the caller's string instead.
  if (v) *v = static_cast<const char*>(data);
  return B_OK;
}
status_t BMessage::FindString(const char* n, BString* v) const {
  const char* s = nullptr;
  status_t r = FindString(n, 0, &s);
  if (r == B_OK && v) v->SetTo(s);
  return r;
}
status_t BMessage::FindRef(const char* n, int32 i, entry_ref* ref) const {
  const void* data;
  ssize_t size;
  status_t s = FindData(n, B_REF_TYPE, i, &data, &size);
  if (s != B_OK) return s;
  if (ref) ref->path = static_cast<const char*>(data);
  return B_OK;
}
status_t BMessage::FindMessage(const char* n, BMessage* m) const {
  const Field* f = Lookup(n, B_MESSAGE_TYPE);
  if (!f || f->messages.empty()) return B_NAME_NOT_FOUND;
  // Returns the first nested message under the name; later ones are not reachable through this
  // call.
  if (m) *m = f->messages[0];
  return B_OK;
}

// Replacing does not create a field: a name that was never added gives B_NAME_NOT_FOUND.
status_t BMessage::ReplaceInt32(const char* n, int32 v) { return ReplaceData(n, B_INT32_TYPE, &v, sizeof v); }
status_t BMessage::ReplaceString(const char* n, const char* v) {
  return ReplaceData(n, B_STRING_TYPE, v, ssize_t(std::strlen(v) + 1));
}

int32 BMessage::GetInt32(const char* n, int32 d) const {
  int32 v;
  // The default covers every failure, including a field of another type, and v is read only after
  // a successful find.
  return FindInt32(n, &v) == B_OK ? v : d;
}
const char* BMessage::GetString(const char* n, const char* d) const {
  const char* v;
  // The result is either a pointer into the message or d itself, so the caller must not free it
  // and must mind the lifetime of both.
  return FindString(n, &v) == B_OK ? v : d;
}

status_t BMessage::GetInfo(const char* n, type_code* type, int32* count) const {
  const Field* f = Lookup(n, B_ANY_TYPE);
  if (!f) return B_NAME_NOT_FOUND;
  if (type) *type = f->type;
  if (count) *count = int32(f->values.size());
  return B_OK;
}
bool BMessage::HasField(const char* n, type_code type) const { return Lookup(n, type) != nullptr; }
status_t BMessage::RemoveName(const char* n) {
  return fields_.erase(n ? n : "") ? B_OK : B_NAME_NOT_FOUND;
}
status_t BMessage::MakeEmpty() {
  fields_.clear();
  return B_OK;
}
int32 BMessage::CountNames(type_code type) const {
  int32 n = 0;
  // Counts names, not values: three int32 values under one name add 1.
  for (auto& [k, f] : fields_)
    if (type == B_ANY_TYPE || f.type == type) ++n;
  return n;
}
