#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "markup/MXDocument.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder below the build directory (the working directory of the tests).
class MXDocumentFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::current_path() / "markup-test-files" /
           (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    std::error_code ignored;
    fs::remove(dir_.parent_path(), ignored);  // only when no other run still uses it
  }

  std::string Path(const char* leaf) const { return (dir_ / leaf).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  size_t CountEntries() const { return size_t(std::distance(fs::directory_iterator(dir_), {})); }

  fs::path dir_;
};

MXDocument* NewSoundDocument() {
  MXDocument* doc = new MXDocument("kvosound", "SYSTEM", "http://example.org/kvo.dtd");
  MXFragment* root = new MXFragment(MXFragment::kElement, "kvosound");
  MXFragment* info = new MXFragment(MXFragment::kElement, "info");
  info->Add(new MXFragment("author", "a & b <c>"));
  root->Add(info);
  doc->root = root;
  return doc;
}

const char* const kSoundText =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE kvosound SYSTEM \"http://example.org/kvo.dtd\">\n"
    "\n"
    "<kvosound>\n"
    "  <info>\n"
    "    <author>a &amp; b &lt;c></author>\n"
    "  </info>\n"
    "</kvosound>\n";

TEST_F(MXDocumentFiles, NewDocumentWritesAndReadsBack) {
  MXDocument* doc = NewSoundDocument();
  std::string path = Path("sound.xml");
  ASSERT_EQ(doc->WriteFile(path.c_str(), "  "), 0);
  EXPECT_EQ(Read(path), kSoundText);
  delete doc;

  MXDocument back(path.c_str());
  ASSERT_NE(back.declaration, nullptr);
  EXPECT_EQ(back.declaration->Name(), "xml");
  EXPECT_EQ(back.declaration->Attributes().GetValue("version"), "1.0");
  ASSERT_NE(back.doctype, nullptr);
  EXPECT_EQ(back.doctype->Name(), "kvosound");
  EXPECT_EQ(back.doctype->Keyword(), "SYSTEM");
  EXPECT_EQ(back.doctype->Literal(), "http://example.org/kvo.dtd");
  EXPECT_EQ(back.misc.CountItems(), 0);
  ASSERT_NE(back.root, nullptr);
  EXPECT_EQ(back.root->FindFragment(MXFragment::kElement, "author").FragmentAt(0)->GetContainedText(), "a & b <c>");
  EXPECT_EQ(back.AssembleString("  "), kSoundText);
  EXPECT_EQ(CountEntries(), 1u);  // no temporary left behind
}

TEST(MXDocument, PrologMiscAndRoot) {
  MXString text(
      "  <?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ELEMENT a ANY>] junk>\n<a><b>1</b></a>\n"
      "<!-- after --><?other k=\"v\"?><e/>loose\n");
  MXDocument doc(text);
  ASSERT_NE(doc.doctype, nullptr);
  EXPECT_EQ(doc.doctype->Keyword(), "");
  EXPECT_EQ(doc.doctype->Literal(), "<!ELEMENT a ANY>");
  EXPECT_EQ(doc.misc.CountItems(), 4);
  // Misc fragments are written before the root, one per line.
  EXPECT_EQ(doc.AssembleString("\t"),
            "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ELEMENT a ANY>]>\n<!-- after -->\n"
            "<?other k=\"v\"?>\n<e/>\nloose\n\n<a>\n\t<b>1</b>\n</a>\n");

  // Later roots, declarations and doctypes replace earlier ones.
  MXString twice("<?xml v=\"1\"?><?xml v=\"2\"?><!DOCTYPE p [x]><!DOCTYPE q [y]><p/><p>1</p><q>2</q>");
  MXDocument doc2(twice);
  EXPECT_EQ(doc2.declaration->Attributes().GetValue("v"), "2");
  EXPECT_EQ(doc2.doctype->Name(), "q");
  EXPECT_EQ(doc2.root->Name(), "q");
  EXPECT_EQ(doc2.misc.CountItems(), 1);

  MXString onlyEmpty("<kvosound/>");
  MXDocument doc3(onlyEmpty);
  EXPECT_EQ(doc3.root, nullptr);
  EXPECT_EQ(doc3.misc.CountItems(), 1);
}

TEST(MXDocument, Statuses) {
  struct {
    const char* text;
    long status;
    bool root;
  } cases[] = {
      {"", 0, false},
      {" \n\t\r ", -9, false},
      {"<a>1</a></b>", -2, true},  // a stray end tag at the top stops the document
      {"<a/><!-- open", -5, false},
      {"<![CDATA[x", -6, false},
      {"<?pi", -4, false},
      {"<a>1</a><b", -7, true},
      {"<!ELEMENT x>", -1, false},      // "<!" that is no doctype
      {"<!DOCTYPE a b c>", -1, false},  // keyword without a quoted literal
      {"<!DOCTYPE a>", -1, false},
  };
  for (const auto& c : cases) {
    MXString text(c.text);
    MXDocument doc;
    EXPECT_EQ(doc.ParseString(text), c.status) << c.text;
    EXPECT_EQ(doc.root != nullptr, c.root) << c.text;
  }
}

TEST(MXDoctype, ParseAndAssemble) {
  struct {
    const char* text;
    long status;
    const char* name;
    const char* keyword;
    const char* literal;
    const char* rest;
  } cases[] = {
      {"<!DOCTYPE kvosound SYSTEM \"u\">x", 0, "kvosound", "SYSTEM", "u", "x"},
      {"<!DOCTYPE a SYSTEM \"u\"  >", 0, "a", "SYSTEM", "u", ""},
      {"<!DOCTYPE a[s]>", 0, "a", "", "s", ""},
      {"<!DOCTYPEx[s]>", 0, "", "", "s", ""},  // the byte after "<!DOCTYPE" is always skipped
      {"<!DOCTYPE a [<!ENTITY e \"v\">] >x", 0, "a", "", "<!ENTITY e \"v\">", "x"},
      {"<!doctype a [x]>", -10, "", "", "", "<!doctype a [x]>"},
      {"<!DOCTYPE a 'u'>", -11, "a", "'u'>", "", ""},  // apostrophes are name bytes
      {"<!DOCTYPE a PUBLIC u>", -11, "a", "PUBLIC", "", "u>"},
  };
  for (const auto& c : cases) {
    MXDoctype d;
    MXString text(c.text);
    EXPECT_EQ(d.ParseString(text), c.status) << c.text;
    EXPECT_EQ(d.Name(), c.name) << c.text;
    EXPECT_EQ(d.Keyword(), c.keyword) << c.text;
    EXPECT_EQ(d.Literal(), c.literal) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
  EXPECT_EQ(MXDoctype("a", "", "s").AssembleString(), "<!DOCTYPE a [s]>");
  EXPECT_EQ(MXDoctype("a", "SYSTEM", "u").AssembleString(), "<!DOCTYPE a SYSTEM \"u\">");
}

TEST_F(MXDocumentFiles, ReadingFiles) {
  Write(Path("empty.xml"), "");
  MXDocument empty(Path("empty.xml").c_str());
  EXPECT_EQ(empty.root, nullptr);
  EXPECT_EQ(empty.declaration, nullptr);

  Write(Path("blank.xml"), " \n\n\t ");
  MXDocument blank(Path("blank.xml").c_str());
  EXPECT_EQ(blank.root, nullptr);

  MXDocument missing(Path("missing.xml").c_str());
  EXPECT_EQ(missing.root, nullptr);
  MXDocument folder(dir_.string().c_str());
  EXPECT_EQ(folder.root, nullptr);

  // Every byte is kept, zero bytes and lines longer than any read buffer included.
  std::string longText(5000, 'y');
  Write(Path("bytes.xml"), std::string("<a>x\0y", 6) + longText + "</a>");
  MXDocument bytes(Path("bytes.xml").c_str());
  ASSERT_NE(bytes.root, nullptr);
  MXString text = bytes.root->GetContainedText();
  ASSERT_EQ(text.Length(), 3 + 5000);
  EXPECT_EQ(text.ByteAt(1), '\0');
  EXPECT_EQ(text.ByteAt(5002), 'y');
}

// A sound file cut anywhere inside its root element (in a text, a tag, an attribute, an
// end tag) is refused with the file and the reason, and leaves the document empty, so
// no reader applies the part before the cut. The same text parsed as a string is still
// read as it always was, and a file whose root closes, even with nothing after it or
// with a fault the reader forgives, still loads.
TEST_F(MXDocumentFiles, AFileCutInsideItsRootIsRefused) {
  const std::string whole = kSoundText;
  const size_t inRoot = whole.find("<kvosound>");
  struct Case {
    const char* what;
    size_t length;  // bytes of the whole text kept
  } cut[] = {
      {"after the root's start tag", inRoot + 10},
      {"inside a text", whole.find("b &lt;")},
      {"inside a start tag", whole.find("<author>") + 4},
      {"after a child's end tag", whole.find("</info>") + 7},
      {"inside the root's end tag", whole.find("</kvosound>") + 5},
  };
  for (const Case& c : cut) {
    const std::string path = Path("cut.xml");
    Write(path, whole.substr(0, c.length));
    MXDocument document;
    std::string error;
    EXPECT_FALSE(document.ReadFile(path.c_str(), &error)) << c.what;
    EXPECT_EQ(error, path + ": the file is cut short: it ends before its root element kvosound is closed") << c.what;
    EXPECT_EQ(document.root, nullptr) << c.what;
    EXPECT_EQ(document.declaration, nullptr) << c.what;
    MXDocument constructed(path.c_str());
    EXPECT_EQ(constructed.root, nullptr) << c.what;
    // The markup reader itself accepts it as before.
    MXString text(whole.substr(0, c.length).c_str());
    MXDocument parsed(text);
    ASSERT_NE(parsed.root, nullptr) << c.what;
    EXPECT_EQ(parsed.root->Name(), "kvosound") << c.what;
  }
  const struct {
    const char* what;
    std::string text;
  } kept[] = {
      {"no line end after the root", whole.substr(0, whole.size() - 1)},
      {"an end tag of another name", "<kvosound><info>x</kvosound></kvosound>"},
      {"a comment after the root", whole + "<!-- a note -->\n"},
  };
  for (const auto& k : kept) {
    Write(Path("whole.xml"), k.text);
    MXDocument document;
    std::string error;
    EXPECT_TRUE(document.ReadFile(Path("whole.xml").c_str(), &error)) << k.what << ": " << error;
    ASSERT_NE(document.root, nullptr) << k.what;
    EXPECT_EQ(document.root->Name(), "kvosound") << k.what;
  }
}

// Only a regular file of at most 16 MiB is read, and nothing blocks: a device, a FIFO
// without a writer, a folder and an oversize file are refused with their reason and
// leave the document empty. Writing over anything but a regular file fails too.
TEST_F(MXDocumentFiles, InputsAreBoundedRegularFiles) {
  const std::string fifo = Path("fifo.xml"), big = Path("big.xml"), edge = Path("edge.xml");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Write(big, "<a>");
  ASSERT_EQ(truncate(big.c_str(), (16 << 20) + 1), 0);
  // Exactly at the bound is still read.
  std::string text = "<a>" + std::string((16 << 20) - 7, 'x') + "</a>";
  Write(edge, text);
  struct Case {
    std::string path;
    const char* reason;  // empty: read
  } cases[] = {
      {"/dev/zero", "/dev/zero: not a regular file (a character device)"},
      {fifo, "not a regular file (a FIFO)"},
      {dir_.string(), "not a regular file (a folder)"},
      {big, "larger than 16 MiB"},
      {Path("missing.xml"), "cannot read"},
      {edge, ""},
  };
  for (const Case& c : cases) {
    MXDocument document;
    std::string error;
    const bool read = document.ReadFile(c.path.c_str(), &error);
    EXPECT_EQ(read, *c.reason == 0) << c.path;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
    EXPECT_EQ(document.root != nullptr, read) << c.path;
  }
  MXDocument* doc = NewSoundDocument();
  EXPECT_EQ(doc->WriteFile(fifo.c_str(), "  "), -1);
  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  delete doc;
}

TEST_F(MXDocumentFiles, FailedWritesKeepThePreviousFile) {
  MXDocument* doc = NewSoundDocument();
  std::string path = Path("sound.xml");
  Write(path, "previous");

  // No such folder; the target is a folder.
  EXPECT_EQ(doc->WriteFile(Path("no/such/dir.xml").c_str(), "  "), -1);
  fs::create_directory(Path("folder"));
  EXPECT_EQ(doc->WriteFile(Path("folder").c_str(), "  "), -1);
  EXPECT_TRUE(fs::is_directory(Path("folder")));

  // A write that fails part-way (the file size limit) must not report success.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = old;
  tiny.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  long status = doc->WriteFile(path.c_str(), "  ");
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(status, -1);

  EXPECT_EQ(Read(path), "previous");
  EXPECT_EQ(CountEntries(), 2u);  // sound.xml and folder: no temporary left behind

  // Saving over an existing file replaces it and keeps its permissions.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(doc->WriteFile(path.c_str(), "  "), 0);
  EXPECT_EQ(Read(path), kSoundText);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  delete doc;
}

// The fuzz seeds are documents in the forms the presets write: each reads with a root,
// and what is written from it is a fixed point of reading and writing.
TEST(MXDocument, SeedDocumentsAreStableUnderRewrite) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(KVO_MARKUP_SEEDS)) {
    MXDocument doc(entry.path().string().c_str());
    EXPECT_NE(doc.root, nullptr) << entry.path();
    MXString once = doc.AssembleString("  ");
    MXString text(once);
    MXDocument reread(text);
    EXPECT_EQ(reread.AssembleString("  "), once) << entry.path();
    ++count;
  }
  EXPECT_GT(count, 0);
}

}  // namespace
