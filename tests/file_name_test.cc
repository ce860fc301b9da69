// ResolveFileName and SameResolvedPath on the simulated DOS: the drive and
// the current directory, the separators and dots, the refused characters and
// bytes, the eight-character rule, the length limit, unknown drives and the
// reserved device names.
#include "linefile/file_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "errors/run_error.h"
#include "tests/support/simulated_dos.h"

namespace trovelin {
namespace {

using namespace std::string_literals;

// The error number that `name` raises, or 0 when it resolves.
int ErrorOf(Dos& dos, std::string_view name) {
  try {
    ResolveFileName(dos, name);
  } catch (const RunError& failure) {
    return failure.number;
  }
  return 0;
}

struct Resolution {
  std::string name;
  std::string current;  // the current directory, made current before resolving
  std::string path;     // the resolved path expected
};

void ExpectResolutions(const std::vector<Resolution>& cases) {
  for (const Resolution& c : cases) {
    SCOPED_TRACE("name \"" + c.name + "\" in " + c.current);
    SimulatedDos dos;
    dos.AddDrive('D');
    dos.MakeDirectory("C:\\DATA\\SUB");
    dos.MakeDirectory("D:\\TOOLS");
    dos.SetCurrentDirectory("D:\\TOOLS");
    dos.SetCurrentDirectory(c.current);
    try {
      const ResolvedName resolved = ResolveFileName(dos, c.name);
      EXPECT_EQ(resolved.path, c.path);
      EXPECT_FALSE(resolved.is_reserved_device);
    } catch (const RunError& failure) {
      ADD_FAILURE() << "raised " << static_cast<int>(failure.number);
    }
  }
}

TEST(ResolveFileNameTest, DriveAndCurrentDirectoryComeFirst) {
  // D's current directory is TOOLS whichever drive is current.
  ExpectResolutions({
      {"addrbook.nv", "C:\\", "C:\\addrbook.nv"},
      {"addrbook.nv", "C:\\DATA", "C:\\DATA\\addrbook.nv"},
      {"addrbook.nv", "C:\\DATA\\SUB", R"(C:\DATA\SUB\addrbook.nv)"},
      {"ADDRBOOK.NV", "C:\\DATA", "C:\\DATA\\ADDRBOOK.NV"},
      {"x.txt", "D:\\", "D:\\x.txt"},
      {"x.txt", "D:\\TOOLS", "D:\\TOOLS\\x.txt"},
      {"d:x.txt", "C:\\DATA", "D:\\TOOLS\\x.txt"},
      {"D:x.txt", "C:\\DATA", "D:\\TOOLS\\x.txt"},
      {"c:x.txt", "D:\\TOOLS", "C:\\x.txt"},
      {"sub\\x.txt", "C:\\DATA", R"(C:\DATA\sub\x.txt)"},
      // A rest that starts at the root asks for no directory.
      {"\\x.txt", "C:\\DATA", "C:\\x.txt"},
      {"/x.txt", "C:\\DATA", "C:/x.txt"},
      {"d:\\x.txt", "C:\\DATA", "D:\\x.txt"},
      {"D:/a/b.txt", "C:\\DATA", "D:/a/b.txt"},
      // Separators stay as the name spells them.
      {"a\\b/c", "C:\\", "C:\\a\\b/c"},
      {"a/b\\c", "C:\\DATA", R"(C:\DATA\a/b\c)"},
      // Blanks and the characters that are not refused stay as they are.
      {"a b", "C:\\", "C:\\a b"},
      {"!#$%&'()-@^_`{}~", "C:\\", "C:\\!#$%&'().-@^_`{}~"},
  });
}

TEST(ResolveFileNameTest, DotsAreDroppedAndDoubleDotsStepUp) {
  ExpectResolutions({
      {".\\x.txt", "C:\\DATA", "C:\\DATA\\x.txt"},
      {"a\\.\\b", "C:\\", "C:\\a\\b"},
      {"..\\x.txt", "C:\\DATA", "C:\\x.txt"},
      {"..\\..\\x.txt", "C:\\DATA\\SUB", "C:\\x.txt"},
      {"..\\SUB\\x.txt", "C:\\DATA\\SUB", R"(C:\DATA\SUB\x.txt)"},
      {"sub\\..\\x.txt", "C:\\DATA", "C:\\DATA\\x.txt"},
      {"a/b/../c", "C:\\", "C:\\a/c"},
      {R"(\DATA\..\x.txt)", "C:\\DATA\\SUB", "C:\\x.txt"},
      {"d:..\\x.txt", "C:\\DATA", "D:\\x.txt"},
      {"..", "C:\\DATA\\SUB", "C:\\DATA\\"},
  });
}

TEST(ResolveFileNameTest, EightCharacterRuleMakesTheRestAnExtension) {
  ExpectResolutions({
      {"ADDRESSBOOK", "C:\\", "C:\\ADDRESSB.OOK"},
      {"addressbook", "C:\\", "C:\\addressb.ook"},
      {"ABCDEFGH", "C:\\", "C:\\ABCDEFGH"},
      {"ABCDEFGHI", "C:\\", "C:\\ABCDEFGH.I"},
      {"ABCDEFGH.TXT", "C:\\", "C:\\ABCDEFGH.TXT"},
      {"A.VERYLONGEXTENSION", "C:\\", "C:\\A.VERYLONGEXTENSION"},
      {"LONGDIRECTORY\\x.txt", "C:\\", "C:\\LONGDIRE.CTORY\\x.txt"},
  });
}

// The names that ResolveFileName refuses, each with the error it raises.
struct Refusal {
  std::string name;
  int error;
};

void ExpectRefusals(const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    std::string shown;
    for (char ch : c.name) {
      const auto byte = static_cast<unsigned char>(ch);
      shown +=
          (byte < 0x20 || byte >= 0x7F) ? "<" + std::to_string(byte) + ">" : std::string(1, ch);
    }
    SCOPED_TRACE("name \"" + shown + "\"");
    SimulatedDos dos;
    dos.MakeDirectory("C:\\DATA\\SUB");
    EXPECT_EQ(ErrorOf(dos, c.name), c.error);
  }
}

TEST(ResolveFileNameTest, RefusedDotsAndWildcards) {
  ExpectRefusals({
      {"", 52},
      // ".." at the root, however it is reached.
      {"..\\x.txt", 64},
      {"\\..\\x.txt", 64},
      {R"(DATA\..\..\x.txt)", 64},
      {"C:..", 64},
      // A second dot in one component, in any component.
      {"a.b.c", 64},
      {"a..b", 64},
      {"a.b.c\\x.txt", 64},
      {"x.", 0},
      {"x..", 64},
      // Anything after a ".." that starts a component.
      {"...", 64},
      {"...\\x.txt", 64},
      {"..x", 64},
      {"..x\\y", 64},
      // The eight-character rule puts a dot in; a later dot is the second.
      {"addressbook.nv", 64},
      {"ADDRESSBOOK.NV", 64},
      {"ABCDEFGHI.J", 64},
      {"ABCDEFGH.J", 0},
      // Wildcards only in the last component.
      {"*.txt", 64},
      {"a?.txt", 64},
      {"DATA\\x*", 64},
      {"DATA\\x?", 64},
      {"a*\\x.txt", 0},
      {"a?\\x.txt", 0},
  });
}

TEST(ResolveFileNameTest, RefusesEachBadCharacterInAnyComponent) {
  std::vector<Refusal> cases;
  for (char refused : "\"+,:;<=>[]|"s) {
    cases.push_back({"ab"s + refused + "c.txt", 64});
    cases.push_back({"ab"s + refused + "\\c.txt", 64});
    cases.push_back({"c.t"s + refused, 64});
  }
  for (int byte = 0x00; byte < 0x20; ++byte) {
    cases.push_back({"ab"s + static_cast<char>(byte) + "c", 64});
  }
  for (int byte = 0x7F; byte <= 0xFF; ++byte) {
    cases.push_back({"ab"s + static_cast<char>(byte) + "c", 64});
  }
  // The neighbours of the refused ranges are taken.
  cases.push_back({"ab c", 0});
  cases.push_back({"ab~c", 0});
  ExpectRefusals(cases);
}

TEST(ResolveFileNameTest, ResolvedPathHoldsAtMost128Characters) {
  SimulatedDos dos;
  // "C:\" and "A." leave 123 characters of extension for 128 in all.
  const std::string longest = "\\A." + std::string(123, 'X');
  EXPECT_EQ(ResolveFileName(dos, longest).path, "C:" + longest);
  EXPECT_EQ(ResolveFileName(dos, longest).path.size(), 128u);
  EXPECT_EQ(ErrorOf(dos, longest + "X"), 64);

  // The current directory counts: the name alone is well under the limit.
  dos.MakeDirectory("C:\\DATA");
  dos.SetCurrentDirectory("C:\\DATA");
  const std::string relative = "A." + std::string(118, 'X');  // "C:\DATA\" is 8
  EXPECT_EQ(ResolveFileName(dos, relative).path.size(), 128u);
  EXPECT_EQ(ErrorOf(dos, relative + "X"), 64);

  // So does the dot that the eight-character rule puts in.
  const std::string grown = "\\" + std::string(125, 'N');  // 128 as spelt, 129 resolved
  EXPECT_EQ(ErrorOf(dos, grown), 64);
}

TEST(ResolveFileNameTest, UnknownDriveNeedsItsDirectory) {
  SimulatedDos dos;
  EXPECT_EQ(ErrorOf(dos, "B:x.txt"), 68);
  EXPECT_EQ(ErrorOf(dos, "q:x.txt"), 68);
  // The directory is asked for before the rest is checked.
  EXPECT_EQ(ErrorOf(dos, "B:a|b"), 68);
  EXPECT_EQ(ErrorOf(dos, "B:..\\x"), 68);
  // From the root no directory is asked for, so the name resolves; DOS
  // decides later.
  const int before = dos.CountCalls(DosCall::kCurrentDirectory);
  EXPECT_EQ(ResolveFileName(dos, "B:\\x.txt").path, "B:\\x.txt");
  EXPECT_EQ(dos.CountCalls(DosCall::kCurrentDirectory), before);

  // A current directory that DOS does not give for the drive.
  dos.Fail(DosCall::kCurrentDirectory, "", 1, DosFailure::Refusal(dos_error::kInvalidDrive));
  EXPECT_EQ(ErrorOf(dos, "x.txt"), 68);
}

TEST(ResolveFileNameTest, ReservedDeviceNamesInAnyCase) {
  const std::vector<std::string> reserved = {
      "KYBD:", "kybd:", "SCRN:", "Scrn:", "CONS:", "cOnS:", "COM1:",      "com1:",    "COM2:",
      "LPT1:", "lpt1:", "LPT2:", "LPT3:", "PIPE:", "pipe:", "LPT1:x.txt", "KYBD:<|>",
  };
  for (const std::string& name : reserved) {
    SCOPED_TRACE(name);
    SimulatedDos dos;
    const ResolvedName resolved = ResolveFileName(dos, name);
    EXPECT_TRUE(resolved.is_reserved_device);
    EXPECT_EQ(resolved.path, "");
    // Nothing else of the name is looked at, not even the drive.
    EXPECT_TRUE(dos.Calls().empty());
  }

  // Not reserved: the fifth character is not ":", or the four letters are
  // no device's; the ":" is then a refused character.
  ExpectRefusals({
      {"LPT4:", 64},
      {"COM3:", 64},
      {"CON:", 64},
      {"KYBDX:", 64},
      {"XKYBD:", 64},
      {"KYB:", 64},
  });
  SimulatedDos dos;
  EXPECT_FALSE(ResolveFileName(dos, "LPT1").is_reserved_device);
  EXPECT_EQ(ResolveFileName(dos, "LPT1").path, "C:\\LPT1");
  EXPECT_EQ(ResolveFileName(dos, "kybd.txt").path, "C:\\kybd.txt");
}

TEST(SameResolvedPathTest, IgnoresCaseAndTheChoiceOfSeparator) {
  struct Pair {
    std::string a;
    std::string b;
    bool same;
  };
  const std::vector<Pair> cases = {
      {"C:\\DATA\\X.TXT", "C:\\DATA\\X.TXT", true},
      {"C:\\DATA\\X.TXT", "c:\\data\\x.txt", true},
      {"C:\\DATA\\X.TXT", "C:/DATA/X.TXT", true},
      {"C:\\DATA/X.TXT", "c:/data\\x.txt", true},
      {"C:\\DATA\\X.TXT", "C:\\DATA\\Y.TXT", false},
      {"C:\\DATA\\X.TXT", "D:\\DATA\\X.TXT", false},
      {"C:\\A", "C:\\AB", false},
      {"C:\\AB", "C:\\A", false},
      {"C:\\A\\B", "C:\\A.B", false},
      {"C:\\A\\B", "C:\\A_B", false},
      // Only letters a to z have a case.
      {"C:\\[", "C:\\{", false},
      {"C:\\@", "C:\\`", false},
  };
  for (const Pair& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(SameResolvedPath(c.a, c.b), c.same);
    EXPECT_EQ(SameResolvedPath(c.b, c.a), c.same);
  }
}

TEST(SameResolvedPathTest, OneFileUnderEverySpelling) {
  SimulatedDos dos;
  dos.MakeDirectory("C:\\DATA\\SUB");
  dos.SetCurrentDirectory("C:\\DATA");
  const std::string first = ResolveFileName(dos, "tmpaddr.txt").path;
  for (const char* spelling :
       {"TMPADDR.TXT", "TmpAddr.Txt", ".\\tmpaddr.txt", "sub\\..\\tmpaddr.txt",
        "..\\DATA\\tmpaddr.txt", "\\DATA\\tmpaddr.txt", "C:\\DATA\\TMPADDR.TXT",
        "c:/data/tmpaddr.txt", "C:tmpaddr.txt", "./SUB/../TMPADDR.TXT"}) {
    SCOPED_TRACE(spelling);
    EXPECT_TRUE(SameResolvedPath(first, ResolveFileName(dos, spelling).path));
  }
  for (const char* other : {"tmpaddr.tx", "sub\\tmpaddr.txt", "\\tmpaddr.txt", "D:tmpaddr.txt"}) {
    SCOPED_TRACE(other);
    dos.AddDrive('D');
    EXPECT_FALSE(SameResolvedPath(first, ResolveFileName(dos, other).path));
  }
}

// A name typed on the command line: taken in the folder given (or the
// current one), "." and ".." as a shell reads them, ".." at the root staying
// there, no DOS rule; a host path or a drive's path as it stands.
TEST(PathInFolderTest, ANameIsTakenInTheFolderAsAShellTakesIt) {
  struct Case {
    std::string folder;
    std::string name;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"", "list.csv", R"(C:\DATA\list.csv)"},
      {"", "sub/../a long name.csv", R"(C:\DATA\a long name.csv)"},
      {"", "../../../x.csv", R"(C:\x.csv)"},
      {"", "./a//b/", R"(C:\DATA\a\b)"},
      {"", "", R"(C:\DATA)"},
      {"", R"(\top.csv)", R"(C:\top.csv)"},
      {"", "D:x.csv", "D:x.csv"},
      {"", "/home/u/x.csv", "/home/u/x.csv"},
      {"SUB", "x.csv", R"(C:\DATA\SUB\x.csv)"},
      {"SUB/", "..", R"(C:\DATA)"},
      {"/home/u", "x.csv", R"(/home/u\x.csv)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.name + "\" in \"" + c.folder + "\"");
    SimulatedDos dos;
    dos.MakeDirectory("C:\\DATA\\SUB");
    dos.SetCurrentDirectory("C:\\DATA");
    EXPECT_EQ(c.path, PathInFolder(dos, c.folder, c.name));
  }
}

}  // namespace
}  // namespace trovelin
