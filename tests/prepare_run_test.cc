// The prepare step on the simulated DOS: the list it writes, the lines on
// standard error, the status, and the files left, for good exports, for
// each refusal (none leaves a file), and for a DOS call that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exports/contact_list_file.h"
#include "exports/prepare_run.h"
#include "tests/support/simulated_dos.h"

namespace trovelin {
namespace {

// The tests name no folder for the default list, so it is looked up in the root of C:, beside
// C:\EXP.CSV. The simulated DOS gives the name back in capitals, while the messages say
// address.csv, the spelling the step was given.
constexpr char kList[] = "C:\\ADDRESS.CSV";

// Sets the export's name and leaves every other option at its default, so what a test sets
// afterwards is the one thing it tries out.
PrepareRequest Request(std::string export_name) {
  PrepareRequest request;
  request.export_name = std::move(export_name);
  return request;
}

// One row of the table below: the bytes of C:\EXP.CSV going in, and what a single run must leave
// behind.
struct RunCase {
  const char* what;
  std::string export_bytes;
  int status;
  // No list and an empty list are different results here: this is compared with the optional that
  // FileBytes returns, so a refusal that left a file of zero bytes would fail the case.
  std::optional<std::string> list;  // nothing: no list is left
  // Looked for as a substring. A case that must pin down the whole report spells out all of its
  // lines; the others name just the words that tell their outcome apart.
  std::string error_part;           // a part of standard error
};

TEST(PrepareRunTest, ListsStatusAndLinesOfEachExport) {
  const std::vector<RunCase> cases = {
      {"a whole export: the chosen columns, CR LF, the summary",
       "First Name,Last Name,Company,E-mail 1 - Label,E-mail 1 - Value\n"
       "Zo\xC3\xAB,Halvorsby,Nordlicht,* Work,zoe@x.org ::: z@y.org\n",
       0, "Name,E-mail\r\nZo\xC3\xAB Halvorsby,zoe@x.org\r\n",
       "trovelin: EXP.CSV:2: \"Zo\xC3\xAB Halvorsby\" <zoe@x.org>: 1 further address left out "
       "(z@y.org); --all-addresses writes one line per address\n"
       "trovelin: EXP.CSV: 1 contact written to address.csv; left out: the further addresses of 1 "
       "contact (line 2; --all-addresses writes them); 0 changed\n"},
      {"every drop said by its line and in the summary",
       "Display Name,E-mail Address,E-mail Type,E-mail 2 Address\r\n"
       "Ann,/o=ExchangeLabs/ou=Group/cn=ann,EX,ann@x.org\r\nBob,n/a,SMTP,\r\n"
       ",cid@x.org,SMTP,\r\n",
       0, "Name,E-mail\r\nAnn,ann@x.org\r\n,cid@x.org\r\n",
       "trovelin: EXP.CSV:2: \"/o=ExchangeLabs/ou=Group/cn=ann\" is no e-mail address; passed "
       "over\n"
       "trovelin: EXP.CSV:3: \"n/a\" is no e-mail address; passed over\n"
       "trovelin: EXP.CSV:3: \"Bob\" has no e-mail address; left out\n"
       "trovelin: EXP.CSV:4: <cid@x.org> has no name; written with an empty name\n"
       "trovelin: EXP.CSV: 2 contacts written to address.csv; left out: 1 without an address "
       "(line 3), 2 values that are no address (lines 2, 3); 0 changed; 1 written without a "
       "name (line 4)\n"},
      {"no e-mail column by its header: the column of addresses, Name <addr> split",
       "Subject;Recipient\r\nHi;Ann Lee <ann@x.org>\r\nYo;\"Kuhn, Bea\" <bea@x.org>\r\n", 0,
       "Name,E-mail\r\nAnn Lee,ann@x.org\r\nKuhn Bea,bea@x.org\r\n",
       "trovelin: EXP.CSV: the addresses from column 2 \"Recipient\"\n"},
      {"no header line at all", "Ann,ann@x.org\r\nBob,bob@x.org\r\n", 0,
       "Name,E-mail\r\n,ann@x.org\r\n,bob@x.org\r\n",
       "trovelin: EXP.CSV: the addresses from column 2 (no header line)\n"},
      {"a comma in a name, left-out contacts, duplicates, a repeated header",
       "Name,E-mail Address\r\n\"Lee, Ann\",a@x.org\r\nBob,\r\n\"Lee, Ann\",a@x.org\r\n"
       "Name,E-mail Address\r\n",
       0, "Name,E-mail\r\nLee Ann,a@x.org\r\n",
       "left out: 1 without an address (line 3), 1 the same again (line 4), 1 a repeated header "
       "line (line 5); 1 changed"},
      {"a preamble and a semicolon list in CP850",
       "Kontakte\r\n\r\nVorname;Nachname;E-Mail-Adresse\r\nJ\x81rgen;M\x81ller;j@x.org\r\n\x1A", 0,
       "Name,E-mail\r\nJ\xC3\xBCrgen M\xC3\xBCller,j@x.org\r\n", "1 contact written"},
      {"UTF-16 with a mark",
       std::string("\xFF\xFEN\0a\0m\0e\0,\0E\0m\0a\0i\0l\0\n\0A\0,\0a\0@\0x\0.\0n\0l\0\n\0", 40), 0,
       "Name,E-mail\r\nA,a@x.nl\r\n", "1 contact written"},
      {"vCard", "BEGIN:VCARD\r\nFN:Ann\r\nEMAIL:a@x.org\r\nEND:VCARD\r\n", 0,
       "Name,E-mail\r\nAnn,a@x.org\r\n", "1 contact written"},
      {"vCard: a group card left out and said, an escaped comma made one blank",
       "BEGIN:VCARD\r\nKIND:group\r\nFN:Team\r\nEMAIL:team@x.org\r\nEND:VCARD\r\n"
       "BEGIN:VCARD\r\nFN:Pat \\, Comma\r\nEMAIL:MAILTO:pat@x.org\r\nEND:VCARD\r\n",
       0, "Name,E-mail\r\nPat Comma,pat@x.org\r\n",
       "trovelin: EXP.CSV:1: a group card (\"Team\"), no contact of its own; left out\n"
       "trovelin: EXP.CSV:6: the comma in \"Pat , Comma\" made a blank (the run splits a line at "
       "its first comma): \"Pat Comma\"\n"
       "trovelin: EXP.CSV: 1 contact written to address.csv; left out: 1 group card (line 1); 1 "
       "changed\n"},
      {"vCard: raw Windows-1252 labelled so is read once",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=Windows-1252:J\xFCrgen Wei\xDF\r\n"
       "EMAIL;INTERNET:j@x.de\r\nEND:VCARD\r\n",
       0, "Name,E-mail\r\nJ\xC3\xBCrgen Wei\xC3\x9F,j@x.de\r\n", "1 contact written"},
      {"vCard: a line folded inside a UTF-8 letter",
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Zo\xC3\r\n \xAB Halvorsby\r\nEMAIL:z@x.no\r\n"
       "END:VCARD\r\nBEGIN:VCARD\r\nFN:J\xC3\xBCrgen\r\nEMAIL:j@x.de\r\nEND:VCARD\r\n",
       0, "Name,E-mail\r\nZo\xC3\xAB Halvorsby,z@x.no\r\nJ\xC3\xBCrgen,j@x.de\r\n",
       "trovelin: EXP.CSV: 2 contacts written to address.csv; 0 changed\n"},
      {"a damaged record: the contacts before it, status 1",
       "Name,Email\r\nA,a@x.org\r\n\"B,b@x.org\r\n", 1, "Name,E-mail\r\nA,a@x.org\r\n",
       "EXP.CSV:3: a quoted field is not closed by the end of the file; the contacts before "
       "it are written\n"},
      {"a damaged first record", "Name,Email\r\n\"B,b@x.org\r\n", 1, std::nullopt,
       "EXP.CSV:2: a quoted field is not closed by the end of the file; nothing written\n"},
      {"a ZIP file", "PK\x03\x04rest", 1, std::nullopt, "save it as CSV"},
      {"a binary file", std::string("\x01\x02\x03\x04\x05\x06", 6), 1, std::nullopt, "not text"},
      {"LDIF: a group left out and counted",
       "# book\ndn: cn=Ann\ncn: Ann\nmail: a@x.org\n\n"
       "dn: cn=g\nobjectclass: groupOfNames\nmember: cn=Ann\n",
       0, "Name,E-mail\r\nAnn,a@x.org\r\n",
       "1 contact written to address.csv; left out: 1 group card (line 6)"},
      {"empty", "", 1, std::nullopt, "EXP.CSV: empty; nothing to prepare\n"},
      {"a header only", "Name,Email\r\n", 1, std::nullopt, "a header line only"},
      {"no address at all", "Name,Email\r\nA,\r\n", 1, std::nullopt,
       "no contact has an e-mail address; nothing written"},
      {"no e-mail column", "Wer,Post\r\nA,a@localhost\r\n", 1, std::nullopt,
       "no e-mail column among the headers \"Wer\", \"Post\"; choose the columns with "
       "--email-column=HEADER and --name-column=HEADER"},
      {"a column chosen by hand that is not there", "Post,Email\r\nA,a@x.org\r\n", 1, std::nullopt,
       "EXP.CSV: no column \"Mail\" (--email-column) among the headers \"Post\", \"Email\"\n"},
      {"a name column chosen by hand that is not there", "Mail,Email\r\nA,a@x.org\r\n", 1,
       std::nullopt,
       "EXP.CSV: no column \"Wer\" (--name-column) among the headers \"Mail\", \"Email\"\n"},
  };
  // Each case gets a simulated DOS of its own, so no file or message of one case can reach the
  // next.
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedDos dos;
    dos.PutFile("C:\\EXP.CSV", c.export_bytes);
    PrepareRequest request = Request("EXP.CSV");
    // The two cases about columns chosen by hand are told by the first bytes of their export, not
    // by a field of RunCase. A new case whose export starts with "Post," or "Mail," gets the
    // option too. Both exports have an Email column that would do by itself, so it is the chosen
    // name that brings the refusal.
    if (c.export_bytes.starts_with("Post,")) request.columns.email_column = "Mail";
    if (c.export_bytes.starts_with("Mail,")) request.columns.name_columns = {"Wer"};
    EXPECT_EQ(c.status, RunPrepare(dos, request));
    EXPECT_EQ(c.list, dos.FileBytes(kList));
    // Compared with the whole file system, in the order AllFiles gives, the list before the
    // export. A temporary file left behind would be one entry too many, also where the run
    // succeeds.
    const std::vector<std::string> files = c.list ? std::vector<std::string>{kList, "C:\\EXP.CSV"}
                                                  : std::vector<std::string>{"C:\\EXP.CSV"};
    EXPECT_EQ(files, dos.AllFiles());
    EXPECT_NE(std::string::npos, dos.StandardError().find(c.error_part)) << dos.StandardError();
    // With the list going to a file, standard output stays empty; summaries and refusals belong on
    // standard error.
    EXPECT_EQ("", dos.StandardOutput());
  }
}

TEST(PrepareRunTest, TheOptionsChooseTheColumnsTheEncodingAndTheAddresses) {
  SimulatedDos dos;
  dos.PutFile("C:\\EXP.CSV",
              "Wer,Post,Email\r\nJi\xC5\x99\xC3\xAD,a@x.org ::: b@x.org,c@x.org\r\n");
  PrepareRequest request = Request("EXP.CSV");
  request.columns = {.name_columns = {"Wer"}, .email_column = "2"};
  request.all_addresses = true;
  // Windows-1252 has the last letter of the name, as ED, but not the one before it, which becomes
  // "?". The name thus shows both outcomes side by side.
  request.output_encoding = TextEncoding::kWindows1252;
  request.output_name = "-";
  EXPECT_EQ(0, RunPrepare(dos, request));
  EXPECT_EQ("Name,E-mail\r\nJi?\xED,a@x.org\r\nJi?\xED,b@x.org\r\n", dos.StandardOutput());
  // The message quotes the name in UTF-8, as it was read, not as it went into the list; a reader
  // can see from it which letter was lost.
  EXPECT_NE(std::string::npos,
            dos.StandardError().find("EXP.CSV:2: \"Ji\xC5\x99\xC3\xAD\" <a@x.org>: 1 letter that "
                                     "Windows-1252 lacks written as \"?\"\n"));
  // A list sent to standard output leaves no file, not even a temporary one.
  EXPECT_EQ(std::vector<std::string>{"C:\\EXP.CSV"}, dos.AllFiles());
}

TEST(PrepareRunTest, AReadAnsweredWithMoreThanItAskedGivesNoByteTwice) {
  std::string export_bytes = "Name,Email\r\n";
  std::string list = "Name,E-mail\r\n";
  // The number in each name and address makes every line unlike the others, so none is dropped as
  // the same contact again. The lines also need no change on their way through, which is why the
  // same text serves for the export and for the list.
  for (int i = 0; i < 4000; ++i) {
    const std::string number = std::to_string(i);
    const std::string line = std::string("Contact ")
                                 .append(number)
                                 .append(",c")
                                 .append(number)
                                 .append("@example.org\r\n");
    export_bytes += line;
    list += line;
  }
  // The loop makes 125,792 bytes, a little above the 122,880 asked for here. With fewer contacts
  // or shorter lines the test stops at this point instead of passing on an export too small to
  // show the fault.
  ASSERT_GT(export_bytes.size(), std::size_t{2} * 61440);
  SimulatedDos dos;
  dos.PutFile("C:\\EXP.CSV", export_bytes);
  // A read that claims more bytes than were asked for must not move the step's place in the file
  // or in its buffer by the claimed count; the list compared below would then have lines missing,
  // doubled or broken.
  dos.SetOverAnsweredReads(1000);
  EXPECT_EQ(0, RunPrepare(dos, Request("EXP.CSV")));
  EXPECT_EQ(list, dos.FileBytes(kList));
}

TEST(PrepareRunTest, AVcardCharsetIsReadOnceWhateverTheInputEncoding) {
  // The first turn leaves the encoding for the step to find; the other two force it. The card's
  // own CHARSET label decides in all three, even under UTF-8, where the single byte FC would not
  // be valid.
  for (const std::optional<TextEncoding> forced :
       {std::optional<TextEncoding>(), std::optional(TextEncoding::kWindows1252),
        std::optional(TextEncoding::kUtf8)}) {
    SimulatedDos dos;
    dos.PutFile("C:\\EXP.VCF",
                "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=Windows-1252:M\xFCller;J\xFCrgen\r\n"
                "EMAIL:j@x.de\r\nEND:VCARD\r\n");
    PrepareRequest request = Request("EXP.VCF");
    request.input_encoding = forced;
    EXPECT_EQ(0, RunPrepare(dos, request));
    // Converting twice would show here: FC becomes C3 BC once, and those two bytes, taken for
    // Windows-1252 again, would become C3 83 C2 BC. The N field holds the family name first, and
    // the list turns it round.
    EXPECT_EQ("Name,E-mail\r\nJ\xC3\xBCrgen M\xC3\xBCller,j@x.de\r\n", dos.FileBytes(kList));
  }
}

// With no encoding asked for, the list follows the address book in its folder: CP850 when the
// book's bytes show it, otherwise UTF-8. The export is the same in every case, so a difference in
// the list comes from the book or from the option.
TEST(PrepareRunTest, TheListIsWrittenAsTheBookBesideItIs) {
  struct Case {
    const char* what;
    // When present, these bytes are put at C:\ADDRBOOK.NV, the folder the list goes to.
    std::optional<std::string> book;  // nothing: no book
    std::optional<TextEncoding> asked;
    std::string list;
    std::string error_part;  // empty: no line but the summary
  };
  // The letter in the export is C3 BC in UTF-8 and 81 in CP850, which tells the two lists apart by
  // their bytes. A book of plain ASCII gives no hint either way and leaves the list in UTF-8. A
  // line is said only when the book changed the encoding, since the user did not ask for that.
  const std::vector<Case> cases = {
      {"a book in CP850", "x\r\n\r\nType:Entry\r\nName:Lef\x8Avre Jos\x82\r\n", std::nullopt,
       "Name,E-mail\r\nJ\x81rgen,j@x.de\r\n",
       "trovelin: address.csv: written in CP850, as addrbook.nv beside it is (--encoding=UTF-8 "
       "writes it in UTF-8)\n"},
      {"a book in UTF-8", "Name:Zo\xC3\xAB\r\n", std::nullopt,
       "Name,E-mail\r\nJ\xC3\xBCrgen,j@x.de\r\n", ""},
      {"a book of ASCII", "Name:Ann\r\n", std::nullopt, "Name,E-mail\r\nJ\xC3\xBCrgen,j@x.de\r\n",
       ""},
      {"no book", std::nullopt, std::nullopt, "Name,E-mail\r\nJ\xC3\xBCrgen,j@x.de\r\n", ""},
      {"--encoding wins", "Name:Lef\x8Avre Jos\x82\r\n", TextEncoding::kUtf8,
       "Name,E-mail\r\nJ\xC3\xBCrgen,j@x.de\r\n", ""},
      {"a FIFO of the book's name is not read", "Name:Lef\x8Avre Jos\x82\r\n", std::nullopt,
       "Name,E-mail\r\nJ\xC3\xBCrgen,j@x.de\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedDos dos;
    dos.PutFile("C:\\EXP.CSV", "Name,Email\r\nJ\xC3\xBCrgen,j@x.de\r\n");
    if (c.book) dos.PutFile("C:\\ADDRBOOK.NV", *c.book);
    // Found by the start of the case's text, so rewording that text would quietly turn this into
    // an ordinary book. The bytes are CP850 ones that would otherwise set the encoding; a list in
    // UTF-8 therefore shows that the FIFO was passed over.
    if (std::string_view(c.what).starts_with("a FIFO")) {
      dos.SetFileKind("C:\\ADDRBOOK.NV", FileKind::kFifo);
    }
    PrepareRequest request = Request("EXP.CSV");
    request.output_encoding = c.asked;
    EXPECT_EQ(0, RunPrepare(dos, request));
    EXPECT_EQ(c.list, dos.FileBytes(kList));
    // Standard error is compared whole here, so a case with an empty error_part also proves that
    // nothing was said about the book.
    EXPECT_EQ(c.error_part + "trovelin: EXP.CSV: 1 contact written to address.csv; 0 changed\n",
              dos.StandardError());
  }
}

// Covers the two ends that are not plain names in the current folder: "-" reads the export from
// standard input, and the output is a path with ".." in it. The columns stand in the reverse order
// and the lines end in LF, so the list also shows both put right.
TEST(PrepareRunTest, StandardInputAndAnotherFileInAFolder) {
  SimulatedDos dos;
  dos.MakeDirectory("C:\\DATA");
  dos.SetStandardInput("Email,Name\nb@x.org,Bea\n");
  PrepareRequest request = Request("-");
  request.output_name = R"(DATA\..\DATA\LIST.CSV)";
  EXPECT_EQ(0, RunPrepare(dos, request));
  // The file is found under its resolved path, while the summary repeats the path as it was typed.
  EXPECT_EQ("Name,E-mail\r\nBea,b@x.org\r\n", dos.FileBytes("C:\\DATA\\LIST.CSV"));
  EXPECT_NE(std::string::npos, dos.StandardError().find("standard input: 1 contact written to "
                                                        "DATA\\..\\DATA\\LIST.CSV"));
}

// These refusals come before any work on the export shows: the exact text of standard error is
// compared, so no summary or second line may follow.
TEST(PrepareRunTest, AnExistingListTheExportItselfAndALockedFolderAreRefused) {
  struct Case {
    const char* what;
    std::string export_name;
    bool list_exists;
    bool folder_held;
    std::string error;
  };
  // In the second case the list exists too, yet the message is the one about the export being the
  // list. That check has to win, because the advice to move the file away or to use --force would
  // cost the user the export.
  const std::vector<Case> cases = {
      {"an existing list", "EXP.CSV", true, false,
       "trovelin: address.csv: exists, and a contact list is never written over; move it away "
       "(or name another file with -o, or replace a list made before with --force)\n"},
      {"the export is the list", "address.csv", true, false,
       "trovelin: address.csv: is the list to write; name another with -o FILE\n"},
      {"another run's folder", "EXP.CSV", false, true,
       "trovelin: address.csv: another run is working in its folder; wait for it to end, then run "
       "again\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedDos dos;
    dos.PutFile("C:\\EXP.CSV", "Name,Email\r\nA,a@x.org\r\n");
    // In the case "the export is the list" this file is the export as well.
    if (c.list_exists) dos.PutFile(kList, "old");
    dos.SetFolderHeldByAnother("C:\\", c.folder_held);
    EXPECT_EQ(1, RunPrepare(dos, Request(c.export_name)));
    EXPECT_EQ(c.error, dos.StandardError());
    // A refusal must keep the bytes of the old list, not only its name.
    EXPECT_EQ(c.list_exists ? std::optional<std::string>("old") : std::nullopt,
              dos.FileBytes(kList));
    // The export, and the old list if there was one; a temporary file made before the refusal
    // would raise the count.
    EXPECT_EQ(c.list_exists ? 2U : 1U, dos.AllFiles().size());
  }
}

// --force replaces a list that the step made before, and only such a list:
// a file whose first line is the header "Name,E-mail" with its line end.
// Any other file, or a link, is refused as without it, and left as it was.
TEST(PrepareRunTest, ForceReplacesOnlyAListThatTheStepMadeBefore) {
  struct Case {
    const char* what;
    std::optional<std::string> old_list;  // none: a link to another file
    bool replaced;
  };
  // What counts is the first line, byte for byte and with its line end, CR LF or LF.
  // "Name,E-mail,Phone" begins with the right bytes but goes on with a comma, and "Name,E-mail" at
  // the end of the file has no line end to show that the header is whole, so both are kept.
  const std::vector<Case> cases = {
      {"a list made before", "Name,E-mail\r\nOld,o@x\r\n", true},
      {"a list with LF line ends", "Name,E-mail\nOld,o@x\n", true},
      {"a header alone", "Name,E-mail\r\n", true},
      {"another header", "name,email\r\nOld,o@x\r\n", false},
      {"a longer first line", "Name,E-mail,Phone\r\n", false},
      {"the header without its line end", "Name,E-mail", false},
      {"an empty file", "", false},
      {"a link to a list", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedDos dos;
    dos.PutFile("C:\\EXP.CSV", "Name,Email\r\nA,a@x.org\r\n");
    // A good header on purpose: by its content this file could be replaced, so the refusal can
    // only come from its being a link.
    const std::string other = "Name,E-mail\r\nElse,e@x\r\n";
    if (c.old_list) {
      dos.PutFile(kList, *c.old_list);
    } else {
      dos.PutFile(kList, other);
      dos.SetFileKind(kList, FileKind::kSymbolicLink);
    }
    PrepareRequest request = Request("EXP.CSV");
    request.force = true;
    EXPECT_EQ(c.replaced ? 0 : 1, RunPrepare(dos, request)) << dos.StandardError();
    if (c.replaced) {
      // The new list takes the old one's place entirely; the contact "Old" is not merged in.
      EXPECT_EQ(dos.FileBytes(kList), "Name,E-mail\r\nA,a@x.org\r\n");
    } else if (c.old_list) {
      // The message differs from the one given without --force: it says why the option did not
      // help, instead of suggesting it again.
      EXPECT_EQ(dos.FileBytes(kList), *c.old_list);
      EXPECT_EQ(dos.StandardError(),
                "trovelin: address.csv: exists, and a contact list is never written over; "
                "move it away (or name another file with -o; --force replaces only a list "
                "whose first line is Name,E-mail)\n");
    } else {
      EXPECT_EQ(dos.FileBytes(kList), other);
    }
    // Deciding about an old list takes a look into it, so the handle has to be closed on the way
    // to a refusal as well as before the replacement.
    EXPECT_EQ(0, dos.OpenHandleCount());
  }
}

TEST(PrepareRunTest, AFailedCallLeavesNoFileBehind) {
  // One failure for each kind of call between opening the export and giving the list its name. A
  // full disk shows on DOS as a write that succeeds with fewer bytes than were asked, not as an
  // error, hence the short write beside the refused one. Commit and close matter too: bytes
  // accepted by a write may still fail to reach the disk.
  const std::vector<std::pair<DosCall, DosFailure>> faults = {
      {DosCall::kRead, DosFailure::Refusal(dos_error::kAccessDenied)},
      {DosCall::kCreateNew, DosFailure::Refusal(dos_error::kAccessDenied)},
      {DosCall::kWrite, DosFailure::ShortWrite(3)},
      {DosCall::kWrite, DosFailure::Refusal(dos_error::kAccessDenied)},
      {DosCall::kCommit, DosFailure::Refusal(dos_error::kAccessDenied)},
      {DosCall::kClose, DosFailure::Refusal(dos_error::kAccessDenied)},
      {DosCall::kRenameNew, DosFailure::Refusal(dos_error::kAccessDenied)},
  };
  for (const auto& [call, failure] : faults) {
    SCOPED_TRACE(DosCallName(call));
    SimulatedDos dos;
    dos.PutFile("C:\\EXP.CSV", "Name,Email\r\nA,a@x.org\r\n");
    dos.Fail(call, {}, 1, failure);
    EXPECT_EQ(1, RunPrepare(dos, Request("EXP.CSV")));
    // Neither the list nor its temporary file may remain, whichever step failed; half a list under
    // the real name would look like a whole one.
    EXPECT_EQ(std::vector<std::string>{"C:\\EXP.CSV"}, dos.AllFiles());
    // Holds for the refused close too: a handle must not stay open because closing it once gave an
    // error.
    EXPECT_EQ(0, dos.OpenHandleCount());
  }
}

// The list's temporary file is guarded from its create to its rename, with
// the words that say the list was not made; a file that takes the list's
// name just before the rename is kept, and the step fails with a line.
TEST(PrepareRunTest, TheListIsGuardedAndNeverRenamedOverAFileThatAppeared) {
  // The list is written under this name in the same folder and renamed at the end, so address.csv
  // appears complete or not at all.
  constexpr char kTemporary[] = "C:\\.address.csv.trovelin-new";
  for (const bool appears : {false, true}) {
    SCOPED_TRACE(appears ? "a file appears" : "nothing appears");
    SimulatedDos dos;
    dos.PutFile("C:\\EXP.CSV", "Name,Email\r\nA,a@x.org\r\n");
    std::vector<std::string> guarded_at_writes;
    // Called as the run makes its DOS calls. It notes which file is guarded at each write to the
    // temporary file, and at the rename it can slip in a file of the list's name, too late for the
    // earlier check for an existing list to see it.
    dos.SetCallObserver([&](const DosCallRecord& record) {
      if (record.call == DosCall::kWrite && record.path == kTemporary) {
        guarded_at_writes.push_back(dos.GuardedFile());
      }
      if (appears && record.call == DosCall::kRenameNew) dos.PutFile(kList, "theirs");
    });
    EXPECT_EQ(appears ? 1 : 0, RunPrepare(dos, Request("EXP.CSV")));
    // One entry, because this short list goes out in a single write; a longer one could add more.
    // An empty string in its place would mean the write happened unguarded.
    EXPECT_EQ(std::vector<std::string>{kTemporary}, guarded_at_writes);
    // The words to be shown if the run is cut off; they can still be read after the guard is gone.
    EXPECT_EQ("the run stopped before the contact list was complete; address.csv was not made",
              dos.StoppedLine());
    // The guard has to be lifted on both ways out, after the rename and after its failure, since
    // the temporary name no longer stands for work in progress.
    EXPECT_EQ("", dos.GuardedFile());
    EXPECT_EQ(appears ? "theirs" : "Name,E-mail\r\nA,a@x.org\r\n", dos.FileBytes(kList));
    EXPECT_EQ(std::nullopt, dos.FileBytes(kTemporary));
    if (appears) {
      EXPECT_EQ("trovelin: address.csv: made by another program meanwhile; nothing written\n",
                dos.StandardError());
    }
  }
}

TEST(PrepareRunTest, ALeftoverOfAnInterruptedStepIsRemovedUnderTheLock) {
  SimulatedDos dos;
  dos.PutFile("C:\\EXP.CSV", "Name,Email\r\nA,a@x.org\r\n");
  // The name the step itself needs. Creating a new file fails on DOS when the name is taken, so
  // without the removal one interrupted run would block all later ones.
  dos.PutFile("C:\\.address.csv.trovelin-new", "half");
  EXPECT_EQ(0, RunPrepare(dos, Request("EXP.CSV")));
  EXPECT_EQ("Name,E-mail\r\nA,a@x.org\r\n", dos.FileBytes(kList));
  EXPECT_NE(
      std::string::npos,
      dos.StandardError().find(".address.csv.trovelin-new: removed, left by an interrupted run"));
  // The export and the list; the leftover is gone and its bytes are not part of the list.
  EXPECT_EQ(2U, dos.AllFiles().size());
}

// An export of `count` contacts "NAME<i>,<i>@x.org" after its header (more
// than a first block's worth when `count` is in the thousands), then `tail`.
std::string ManyContacts(int count, const std::string& tail) {
  // NoRestartOnceALineWasSaid cuts this header off with substr(12), its length with CR LF. A
  // change to the header must be followed there.
  std::string bytes = "Name,Email\r\n";
  for (int i = 0; i < count; ++i)
    bytes += "N" + std::to_string(i) + "," + std::to_string(i) + "@x.org\r\n";
  return bytes + tail;
}

// The list of ManyContacts, then `tail` (a list line).
std::string ManyListed(int count, const std::string& tail) {
  // Must keep the same form of contact line as ManyContacts, apart from the header. The tail is
  // given separately, because the last contact is where the list and the export differ.
  std::string bytes = "Name,E-mail\r\n";
  for (int i = 0; i < count; ++i)
    bytes += "N" + std::to_string(i) + "," + std::to_string(i) + "@x.org\r\n";
  return bytes + tail;
}

// A UTF-8 file is read once; one with a Windows-1252 letter far beyond its
// first block is looked at whole at that letter, then read again from its
// start; a FIFO is judged by its first block and read once. The letter is
// read right either way.
TEST(PrepareRunTest, AUtf8FileIsReadOnceAndAFifoJudgedByItsFirstBlock) {
  // The same contact some 15,000 times over makes the export long, while the expected list has one
  // "Ann", the repeats being dropped as the same again.
  std::string export_bytes = "Name,Email\r\n";
  while (export_bytes.size() < 200000) export_bytes += "Ann,a@x.org\r\n";
  for (const bool late_latin1 : {false, true}) {
    for (const bool fifo : {false, true}) {
      SCOPED_TRACE(std::string(fifo ? "a FIFO" : "a file") +
                   (late_latin1 ? ", a Windows-1252 letter at the end" : ", UTF-8"));
      // E9 followed by "k" cannot be UTF-8, so the last line alone shows that the file is in
      // another encoding.
      const std::string bytes = export_bytes + (late_latin1 ? "R\xE9ka,r@x.org\r\n" : "");
      SimulatedDos dos;
      dos.PutFile("C:\\EXP.CSV", bytes);
      // A FIFO cannot be moved back to an earlier byte, so its encoding must be settled from what
      // has been read, and no pointer move is expected.
      if (fifo) dos.SetFileKind("C:\\EXP.CSV", FileKind::kFifo);
      EXPECT_EQ(0, RunPrepare(dos, Request("EXP.CSV")));
      EXPECT_EQ(std::string("Name,E-mail\r\nAnn,a@x.org\r\n") +
                    (late_latin1 ? "R\xC3\xA9ka,r@x.org\r\n" : ""),
                dos.FileBytes(kList));
      // The file that is not UTF-8 is looked at whole from after its first
      // block, then read again from there.
      EXPECT_EQ(late_latin1 && !fifo ? 2 : 0, dos.CountCalls(DosCall::kMoveFilePointer));
    }
  }
}

TEST(PrepareRunTest, ALateByteThatIsNotUtf8RestartsTheListFromNothing) {
  // Enough contacts that the list has gone to its file, or to standard
  // output, before the byte that is no UTF-8.
  const std::string bytes = ManyContacts(5000, "J\x81rgen,j@x.org\r\n");
  // The two ways differ in what can be taken back: a file not yet renamed can be emptied and
  // written anew, but bytes sent to standard output cannot. Hence 81 ends as a CP850 letter in the
  // one and as U+FFFD in the other.
  for (const bool to_output : {false, true}) {
    SCOPED_TRACE(to_output ? "standard output" : "a file");
    SimulatedDos dos;
    dos.PutFile("C:\\EXP.CSV", bytes);
    PrepareRequest request = Request("EXP.CSV");
    if (to_output) request.output_name = "-";
    EXPECT_EQ(0, RunPrepare(dos, request));
    if (to_output) {
      // What reached standard output stays: the byte is read as the
      // Windows-1252 letter it would be (none: U+FFFD).
      EXPECT_EQ(ManyListed(5000, "J\xEF\xBF\xBDrgen,j@x.org\r\n"), dos.StandardOutput());
    } else {
      // A byte that Windows-1252 leaves undefined shows a DOS code page.
      EXPECT_EQ(ManyListed(5000, "J\xC3\xBCrgen,j@x.org\r\n"), dos.FileBytes(kList));
    }
    // After a restart the count and the memory of contacts already written must begin again too.
    // Otherwise the summary would count the first pass as well, or the second pass would drop its
    // contacts as repeats of the first.
    EXPECT_NE(std::string::npos, dos.StandardError().find("5001 contacts written"));
  }
}

TEST(PrepareRunTest, ARewoundListHoldsOnlyWhatCameAfter) {
  // More than the list's buffer first, so that the file has it.
  SimulatedDos dos;
  ContactListFile list(dos, kList, "address.csv");
  list.Open("");
  list.Write(std::string(40000, 'a'));
  // Asked before Rewind, as a caller has to; after a failed answer the rest of the test would mean
  // nothing.
  ASSERT_TRUE(list.CanRewind());
  list.Rewind();
  list.Write("b");
  list.Commit();
  // The file must be cut, not just written from its start again: overwriting alone would leave "b"
  // followed by 39,999 of the old letters.
  EXPECT_EQ("b", dos.FileBytes(kList));
}

// Shows the second condition for a restart. The list goes to a file that could be emptied, but the
// line about Bob is already out, and a second pass would say it again. So the reading goes on, and
// 81 becomes U+FFFD, where the same byte in the test before last gave a CP850 letter.
TEST(PrepareRunTest, NoRestartOnceALineWasSaid) {
  // A contact without an address is said on standard error before the
  // byte that is no UTF-8: the text is not begun again.
  const std::string bytes =
      "Name,Email\r\nBob,\r\n" + ManyContacts(5000, "").substr(12) + "J\x81rgen,j@x.org\r\n";
  SimulatedDos dos;
  dos.PutFile("C:\\EXP.CSV", bytes);
  EXPECT_EQ(0, RunPrepare(dos, Request("EXP.CSV")));
  EXPECT_EQ(ManyListed(5000, "J\xEF\xBF\xBDrgen,j@x.org\r\n"), dos.FileBytes(kList));
  const std::string said = dos.StandardError();
  const std::string once = "\"Bob\" has no e-mail address";
  ASSERT_NE(std::string::npos, said.find(once));
  // Searches on from just after the first hit. The assertion before it is needed: without a first
  // hit, npos + 1 wraps to 0 and this check would pass with the line never said.
  EXPECT_EQ(std::string::npos, said.find(once, said.find(once) + 1));
}

TEST(PrepareRunTest, TwentyDropsOfAKindAreSaidByTheirLinesAndTheRestCounted) {
  // Ann is there so that a list is written at all; an export without a single address is refused
  // with status 1.
  std::string export_bytes = "Name,Email\r\nAnn,ann@x.org\r\n";
  for (int i = 0; i < 22; ++i) export_bytes += "N" + std::to_string(i) + ",\r\n";
  SimulatedDos dos;
  dos.PutFile("C:\\EXP.CSV", export_bytes);
  EXPECT_EQ(0, RunPrepare(dos, Request("EXP.CSV")));
  std::string expected;
  for (int i = 0; i < 20; ++i) {
    expected += "trovelin: EXP.CSV:" + std::to_string(i + 3) + ": \"N" + std::to_string(i) +
                "\" has no e-mail address; left out\n";
  }
  // The notice comes once, in place of the lines for N20 and N21. The summary has a shorter limit
  // of its own: it names the first 10 lines, 3 to 12, and counts the other 12, which makes the 22.
  expected +=
      "trovelin: EXP.CSV: more than 20 contacts without an address; the others are not said by "
      "their lines, the summary counts them\n"
      "trovelin: EXP.CSV: 1 contact written to address.csv; left out: 22 without an address "
      "(lines 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 and 12 more); 0 changed\n";
  EXPECT_EQ(expected, dos.StandardError());
}

TEST(PrepareRunTest, MoreThanAHundredPointsAtTheImportInParts) {
  std::string export_bytes = "Name,Email\r\n";
  // 101 contacts, one more than a run imports, each with its own address so that none is left out
  // and the count stays over the limit.
  for (int i = 0; i < 101; ++i)
    export_bytes += "N" + std::to_string(i) + ",a" + std::to_string(i) + "@x.org\r\n";
  SimulatedDos dos;
  dos.PutFile("C:\\EXP.CSV", export_bytes);
  EXPECT_EQ(0, RunPrepare(dos, Request("EXP.CSV")));
  EXPECT_NE(std::string::npos,
            dos.StandardError().find("101 contacts written to address.csv; 0 changed; a run "
                                     "imports 100 contacts: import them in parts under another "
                                     "name (mv -n address.csv all-contacts.csv && "
                                     "trovelin-import-in-parts all-contacts.csv)\n"));
}

// The duplicates are looked for among the first 131,072 lines written: a
// repeat of one of them is left out however late it comes, a repeat of a
// later line is written again, and the summary says from where.
TEST(PrepareRunTest, TheSameContactAgainIsLookedForAmongTheFirstLinesWritten) {
  constexpr int kLooked = 131072;
  const std::string bytes =
      ManyContacts(kLooked + 1, "N0,0@x.org\r\nN131072,131072@x.org\r\nN131071,131071@x.org\r\n");
  SimulatedDos dos;
  dos.PutFile("C:\\EXP.CSV", bytes);
  PrepareRequest request = Request("EXP.CSV");
  request.output_name = "-";
  EXPECT_EQ(0, RunPrepare(dos, request));
  // Compared whole, not by EXPECT_EQ, whose report of a difference in
  // 4 MB of lines would take more memory than the machine has.
  const std::string expected = ManyListed(kLooked + 1, "N131072,131072@x.org\r\n");
  const std::string& written = dos.StandardOutput();
  EXPECT_TRUE(expected == written)
      << "the lists differ from byte "
      << std::mismatch(expected.begin(), expected.end(), written.begin(), written.end()).first -
             expected.begin();
  EXPECT_NE(std::string::npos,
            dos.StandardError().find(
                "131074 contacts written to standard output; left out: 2 the same again "
                "(lines 131075, 131077); 0 changed; after 131072 lines the same contact again "
                "was no longer looked for"));
}

}  // namespace
}  // namespace trovelin
