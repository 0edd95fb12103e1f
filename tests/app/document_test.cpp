// The open document and the save flow, against real container files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/xattr.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "lib/app_state.hpp"
#include "lib/format_size.hpp"
#include "support.hpp"
#include "tkfd/container.hpp"
#include "zip_builder.hpp"

namespace {

using namespace tuckfold;

constexpr const char* kMetadataName = "tuckfold.metadata.toml";

// Null when the check ended in something other than a verdict, as it does for a file that could
// not be read.
const tkfd::Verdict* verdict_of(const Document& d) { return std::get_if<tkfd::Verdict>(&d.check); }

// The comments and the uneven spacing are there on purpose: a save that laid the text out afresh,
// instead of changing one value, would lose them and fail the comparison in the save tests.
std::string metadata_with_title(const std::string& payload_name) {
  return "# kept as written\ntuckfold_version = \"1.0\"\ntitle = \"first\"  # a title\n\n[payload]\nfile = \"" +
         payload_name + "\"\n";
}

std::string titled_container(const std::string& payload = "hello\n") {
  return test::build_zip({test::file_member(kMetadataName, metadata_with_title("hello.txt")),
                          test::file_member("hello.txt", payload)});
}

// What a file holds as its metadata, through the library's own reading.
std::string stored_metadata(const std::string& path) {
  auto file = tkfd::File::open_read(path);
  EXPECT_TRUE(file.ok());
  // The file handle is moved into the reader, so it cannot be used again after this call.
  auto document = tkfd::read_metadata(std::move(*file), tkfd::kAppMetadataLimit);
  EXPECT_TRUE(document.ok()) << document.error().message();
  // The failed check above does not end the function, so a failed reading gives an empty text,
  // which the caller's comparison then reports as well.
  return document ? tkfd::render_metadata(*document) : "";
}

// A document is returned even for a file that is absent or broken. Metadata, check and payload are
// filled in separately, so a container can have readable metadata and still fail the check, as the
// last case shows.
TEST(OpenDocument, ThreeIndependentReadings) {
  test::TempDir dir;
  const std::string not_zip = dir / "notes.txt";
  test::write_file(not_zip, "just some text\n");
  const std::string no_metadata = dir / "plain.zip";
  test::write_file(no_metadata, test::build_zip({test::file_member("a.txt", "a")}));
  const std::string missing_payload = dir / "missing.tkfd";
  // The metadata is well formed but names a payload that the archive does not hold.
  test::write_file(missing_payload, test::build_zip({test::file_member(kMetadataName, test::metadata_text("gone.bin"))}));

  struct Case {
    std::string path;
    bool has_metadata;
    // A prefix, because the rest of the sentence is not fixed by this test; two of the cases pin
    // down nothing beyond "not conformant: ".
    std::string check_line_prefix;
  };
  const Case cases[] = {
      {dir / "absent.tkfd", false, "cannot be read: No such file or directory (os error 2)"},
      {not_zip, false, "not conformant: not a readable ZIP archive"},
      {no_metadata, false, "not conformant: "},
      {missing_payload, true, "not conformant: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Document d = open_document(c.path);
    EXPECT_EQ(d.path, c.path);
    EXPECT_EQ(d.metadata.has_value(), c.has_metadata);
    // The baseline is the text that edits are compared with, so it exists exactly when the
    // metadata could be read.
    EXPECT_EQ(d.baseline.has_value(), c.has_metadata);
    EXPECT_TRUE(check_line(d.check).starts_with(c.check_line_prefix)) << check_line(d.check);
    EXPECT_FALSE(d.payload.has_value());
    EXPECT_FALSE(d.origin_marked);
    // Holds without metadata too: a document with nothing to edit must not count as edited, or the
    // window would have unsaved changes it cannot save.
    EXPECT_FALSE(is_edited(d));
  }
}

TEST(OpenDocument, ConformantContainerIsDescribed) {
  test::TempDir dir;
  const std::string path = dir / "c.tkfd";
  // Mode 0100755 is a regular file with its execute bits set, which is where the `executable` flag
  // checked below comes from.
  test::write_file(path, test::build_zip({test::file_member(kMetadataName, test::metadata_text("run.sh")),
                                          test::file_member("run.sh", std::string(1536, 'x'), 0100755)}));
  std::string asked;
  // The lookup of the opening application is passed in, so the test does not depend on the desktop
  // it runs on. It gets the payload's name and its answer ends up in `opens_with`.
  const Document d = open_document(path, [&](std::string_view name) {
    asked = std::string(name);
    return std::optional<std::string>("Text Editor");
  });
  ASSERT_NE(verdict_of(d), nullptr);
  EXPECT_TRUE(verdict_of(d)->is_conformant());
  EXPECT_EQ(check_line(d.check), "conformant");
  ASSERT_TRUE(d.payload.has_value());
  EXPECT_EQ(d.payload->name, "run.sh");
  EXPECT_EQ(d.payload->size, 1536u);
  EXPECT_TRUE(d.payload->executable);
  EXPECT_EQ(d.payload->unreadable_reason, std::nullopt);
  EXPECT_EQ(d.payload->opens_with, "Text Editor");
  EXPECT_EQ(asked, "run.sh");
  // The baseline is the metadata text as stored, byte for byte, not a rendering in some normal
  // form.
  EXPECT_EQ(d.baseline, test::metadata_text("run.sh"));
}

TEST(OpenDocument, EncryptedPayloadIsDescribedAsUnreadable) {
  test::TempDir dir;
  const std::string path = dir / "c.tkfd";
  test::ZipMember payload = test::file_member("p.bin", "secret");
  // Bit 0 of a ZIP member's general purpose flags marks it as encrypted. The content stays plain
  // here, since the flag is enough to refuse it.
  payload.flags = 1;
  test::write_file(path, test::build_zip({test::file_member(kMetadataName, test::metadata_text("p.bin")), payload}));
  const Document d = open_document(path);
  // An unreadable payload is still described, with the reason beside it, so the window can say
  // what is wrong instead of showing nothing.
  ASSERT_TRUE(d.payload.has_value());
  EXPECT_EQ(d.payload->unreadable_reason, "the member is encrypted (SPEC 2.5)");
}

// Being edited is a comparison with the baseline, not a flag set by the first change: "first" to
// "second" counts as an edit, and going back to "first" ends it. This needs `set_string` to
// restore the text exactly, including the spacing around the value.
TEST(OpenDocument, EditTypedBackIsNoEdit) {
  test::TempDir dir;
  const std::string path = dir / "c.tkfd";
  test::write_file(path, titled_container());
  Document d = open_document(path);
  ASSERT_TRUE(d.metadata.has_value());
  ASSERT_TRUE(tkfd::set_string(*d.metadata, "title", "second").ok());
  EXPECT_TRUE(is_edited(d));
  ASSERT_TRUE(tkfd::set_string(*d.metadata, "title", "first").ok());
  EXPECT_FALSE(is_edited(d));
}

TEST(CheckReplacement, NamingRulesAndEncoding) {
  struct Case {
    std::string path;
    // Empty when the path is acceptable, otherwise the sentence for the user.
    std::optional<std::string> answer;
  };
  // "/" and "/home/u/.." end in no file name, so there is no name to object to. In the last case
  // the bytes ff and e9 are not valid UTF-8, and each appears in the message as the replacement
  // character, ef bf bd, so that the message itself is valid UTF-8.
  const Case cases[] = {
      {"/home/u/report.pdf", std::nullopt},
      {"/", std::nullopt},
      {"/home/u/..", std::nullopt},
      {"/x/tuckfold.metadata.toml",
       "tuckfold.metadata.toml cannot be a payload's name: payload.file is \"tuckfold.metadata.toml\", which names "
       "the metadata member (SPEC 2.3)"},
      {"/x/a:b.txt", "a:b.txt cannot be a payload's name: " +
                         tkfd::check_payload_name("a:b.txt")->message()},
      {"/d\xff/caf\xe9.txt", "/d\xef\xbf\xbd/caf\xef\xbf\xbd.txt has a name that is not UTF-8, and payload.file is a TOML string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(check_replacement(c.path), c.answer);
  }
}

// A choice sets both the replacement and the status line: an accepted path is stored and clears
// the old error, a rejected one leaves an error and no replacement.
TEST(ChooseReplacement, RejectionClearsTheEarlierChoice) {
  AppState state;
  choose_replacement(state, "/x/new.bin");
  EXPECT_EQ(state.replacement, "/x/new.bin");
  EXPECT_FALSE(state.status.has_value());
  // Keeping "/x/new.bin" here would let the next save use a file the user had just tried to swap
  // for another.
  choose_replacement(state, "/x/tuckfold.metadata.toml");
  EXPECT_FALSE(state.replacement.has_value());
  ASSERT_TRUE(state.status.has_value());
  EXPECT_TRUE(state.status->is_error);
  choose_replacement(state, "/x/fine.bin");
  EXPECT_FALSE(state.status.has_value());
  forget_replacement(state);
  EXPECT_FALSE(state.replacement.has_value());
}

// Gives each test a titled container on disk, already opened and installed in the state, as it is
// when the user presses save.
class SaveCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "c.tkfd";
    test::write_file(path_, titled_container());
    install_document(state_, open_document(path_));
  }
  Document& document() { return *state_.document; }
  std::string listing() const { return test::list_dir(dir_.path()); }

  // Members are destroyed in reverse order, so the state is gone before the folder is removed.
  test::TempDir dir_;
  std::string path_;
  AppState state_;
};

TEST_F(SaveCommand, SavesEditsAndOpensTheFileAfresh) {
  ASSERT_TRUE(tkfd::set_string(*document().metadata, "title", "second").ok());
  ASSERT_TRUE(state_.dirty());
  run_save_command(state_);
  ASSERT_TRUE(state_.status.has_value());
  EXPECT_EQ(state_.status->text, "Saved.");
  EXPECT_FALSE(state_.status->is_error);
  // Holds because the saved file is read again, which gives a document whose baseline is the new
  // text.
  EXPECT_FALSE(state_.dirty());
  EXPECT_TRUE(state_.focus_open);
  // Only the edited value changed; comments and layout stayed.
  EXPECT_EQ(stored_metadata(path_),
            "# kept as written\ntuckfold_version = \"1.0\"\ntitle = \"second\"  # a title\n\n[payload]\nfile = "
            "\"hello.txt\"\n");
  // Had the old baseline been kept, the next save would compare against text that is no longer in
  // the file.
  EXPECT_EQ(*document().baseline, stored_metadata(path_));
  // The listing would also show a staged file that the save had left behind.
  EXPECT_EQ(listing(), "c.tkfd");
}

TEST_F(SaveCommand, NothingChangedWritesNothing) {
  // The whole file is compared and not just its metadata, so a rewritten archive with the same
  // members but other bytes would be noticed.
  const std::string before = test::read_file(path_);
  run_save_command(state_);
  EXPECT_EQ(state_.status->text, "Nothing had changed, so nothing was written.");
  EXPECT_FALSE(state_.status->is_error);
  EXPECT_EQ(test::read_file(path_), before);
}

// A save that fails has to leave both sides as they were: the file on disk, and in the state the
// edits and the chosen replacement, so that the user can correct the problem and try again.
TEST_F(SaveCommand, FailedSaveKeepsFileEditsAndReplacement) {
  const std::string before = test::read_file(path_);
  const std::string replacement = dir_ / "new.bin";
  test::write_file(replacement, "new payload");
  choose_replacement(state_, replacement);
  // This version value is what makes the save fail; the replacement chosen above has a name that
  // is accepted.
  ASSERT_TRUE(tkfd::set_string(*document().metadata, "tuckfold_version", "1.1").ok());
  // Taken before the save, to show afterwards that the edits were neither dropped nor replaced by
  // what the file holds.
  const std::string edited = tkfd::render_metadata(*document().metadata);

  run_save_command(state_);
  ASSERT_TRUE(state_.status.has_value());
  EXPECT_TRUE(state_.status->is_error);
  EXPECT_TRUE(state_.status->text.starts_with("Not saved: ")) << state_.status->text;
  // Still dirty, so the window goes on treating the changes as unsaved.
  EXPECT_TRUE(state_.dirty());
  EXPECT_EQ(test::read_file(path_), before);
  EXPECT_EQ(state_.replacement, replacement);
  EXPECT_EQ(tkfd::render_metadata(*document().metadata), edited);
  EXPECT_EQ(listing(), "c.tkfd new.bin");
}

TEST_F(SaveCommand, ReplacementAloneRenamesThePayloadAndKeepsOriginMarks) {
  const std::string url = "https://example.org/c.tkfd";
  // Not every file system takes user attributes, so the test notes whether the mark was set and
  // expects just that afterwards, which leaves the rest of the test useful either way.
  const bool marked = ::lsetxattr(path_.c_str(), "user.xdg.origin.url", url.data(), url.size(), 0) == 0;
  const std::string replacement = dir_ / "data.csv";
  test::write_file(replacement, "a,b\n1,2\n");
  // No metadata is edited here: the choice alone makes the state dirty, and the save has to bring
  // `payload.file` from "hello.txt" to "data.csv" to keep the container conformant.
  choose_replacement(state_, replacement);
  ASSERT_TRUE(state_.dirty());
  run_save_command(state_);
  EXPECT_EQ(state_.status->text, "Saved.");
  EXPECT_FALSE(state_.replacement.has_value());
  ASSERT_TRUE(document().payload.has_value());
  EXPECT_EQ(document().payload->name, "data.csv");
  // "a,b\n" and "1,2\n" are four bytes each.
  EXPECT_EQ(document().payload->size, 8u);
  // The document was opened before the mark was set, so this value comes from the reopened file
  // and shows that saving carried the mark over to it.
  EXPECT_EQ(document().origin_marked, marked);
}

TEST_F(SaveCommand, MetadataWithoutPayloadFileIsRefused) {
  const std::string before = test::read_file(path_);
  // Takes out the whole `payload` table and with it the `file` key that a save needs to find the
  // payload member.
  ASSERT_TRUE(document().metadata->root().remove("payload").has_value());
  run_save_command(state_);
  // The expected sentence is built from the library's own error, so a change of its wording does
  // not break this test, while a different error does.
  EXPECT_EQ(state_.status->text, "Not saved: " + tkfd::ContainerError(tkfd::nonconformity::MissingKey{"payload.file"}).message());
  EXPECT_TRUE(state_.status->is_error);
  EXPECT_EQ(test::read_file(path_), before);
  EXPECT_EQ(listing(), "c.tkfd");
}

TEST_F(SaveCommand, VanishedFileIsAnIoFailure) {
  ASSERT_TRUE(tkfd::set_string(*document().metadata, "title", "second").ok());
  // The state still holds the opened document, so the save finds out about the missing file only
  // when it goes to the path.
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  run_save_command(state_);
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix; the system's own wording follows it.
  EXPECT_EQ(state_.status->text.rfind("Not saved: i/o error: ", 0), 0u) << state_.status->text;
  EXPECT_TRUE(state_.dirty());
  // A failed save must not bring back a file that was deleted in the meantime.
  EXPECT_EQ(listing(), "");
}

// Another program puts new content at the path while the window shows the
// old: saving the old edits around it would silently undo that program's
// changes, so the save is refused until the file is opened again.
TEST_F(SaveCommand, FileChangedByAnotherProgramSinceOpeningIsNotSaved) {
  // Differs from the opened container in metadata, payload name and payload content, so reading it
  // back shows clearly whose file is at the path.
  const std::string theirs =
      test::build_zip({test::file_member(kMetadataName, test::metadata_text("theirs.bin")),
                       test::file_member("theirs.bin", "their payload, longer than ours")});
  struct Case {
    const char* how;
    std::function<void()> change;
  };
  // The two ways leave different traces: a rename puts another inode at the path, while the second
  // case writes to the path itself. The save has to notice both.
  const Case cases[] = {
      {"replaced by a rename",
       [&] {
         test::write_file(dir_ / "theirs.tmp", theirs);
         // An ASSERT returns from the lambda alone, which is why the callback returns void and the
         // test goes on to its own checks.
         ASSERT_EQ(::rename((dir_ / "theirs.tmp").c_str(), path_.c_str()), 0);
       }},
      {"rewritten in place", [&] { test::write_file(path_, theirs); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // The previous round left the other program's file at the path, so each round starts again
    // from the titled container and a document that matches it.
    test::write_file(path_, titled_container());
    install_document(state_, open_document(path_));
    ASSERT_TRUE(tkfd::set_string(*document().metadata, "title", "mine").ok());
    const std::string edited = tkfd::render_metadata(*document().metadata);
    // The change has to come after the opening and the edit, since the refusal depends on the file
    // differing from what was opened.
    c.change();

    run_save_command(state_);
    ASSERT_TRUE(state_.status.has_value());
    EXPECT_EQ(state_.status->text,
              "Not saved: the file was changed by another program since it was opened; open it again.");
    EXPECT_TRUE(state_.status->is_error);
    EXPECT_EQ(test::read_file(path_), theirs) << "the other program's file stays";
    EXPECT_EQ(tkfd::render_metadata(*document().metadata), edited) << "the edits stay for the user";
    // `theirs.tmp` went away with the rename, so a second name here could only be something the
    // save had left.
    EXPECT_EQ(listing(), "c.tkfd");
  }

  // Opened again, the file saves as usual.
  install_document(state_, open_document(path_));
  ASSERT_TRUE(tkfd::set_string(*document().metadata, "title", "mine").ok());
  run_save_command(state_);
  EXPECT_EQ(state_.status->text, "Saved.");
  // The edit was made on top of the newly opened content, so the other program's payload is kept.
  EXPECT_EQ(document().payload->name, "theirs.bin");
}

// The whole text is handed over and compared with what the file holds: equal text leaves the file
// untouched, and any difference is written as given, comments and all.
TEST(SaveMetadataText, SameTextIsNoChange) {
  test::TempDir dir;
  const std::string path = dir / "c.tkfd";
  test::write_file(path, titled_container());
  const std::string before = test::read_file(path);
  auto same = save_metadata_text(path, metadata_with_title("hello.txt"), std::nullopt);
  EXPECT_EQ(save_status(same).text, "Nothing had changed, so nothing was written.");
  EXPECT_EQ(test::read_file(path), before);
  // Names the same payload as before, because without a replacement the new text still has to
  // point at the member in the archive.
  auto other = save_metadata_text(path, test::metadata_text("hello.txt"), std::nullopt);
  EXPECT_EQ(save_status(other).text, "Saved.");
  EXPECT_EQ(stored_metadata(path), test::metadata_text("hello.txt"));
}

// Installing a document resets whatever belonged to the previous one: the extraction, the status
// line and the chosen replacement. The worker is told to stop but not waited for, so the window
// does not hang on it.
TEST(InstallDocument, CancelsAndForgetsARunningExtraction) {
  test::TempDir dir;
  const std::string path = dir / "c.tkfd";
  // Far too large to be written out before the cancel, however slow the machine.
  constexpr uint32_t kSize = 1u << 30;
  test::write_file(path, test::build_zip({test::file_member(kMetadataName, metadata_with_title("hello.txt")),
                                          test::deflated_zeros_member("hello.txt", kSize)}));
  AppState state;
  install_document(state, open_document(path));
  state.status = StatusLine{"old", false};
  state.replacement = "/x/y";
  state.extraction = start_job({JobRequest::Purpose::Extract, dir / "out.bin"}, path, kSize, nullptr);
  // Shared ownership is needed here: the next call drops the running state, and the test still
  // wants to see the flag that the worker reads.
  auto control = std::get<job::Running>(state.extraction.state).control;
  install_document(state, open_document(path));
  EXPECT_TRUE(control->cancel_requested.load());
  // Idle at once, even though the worker may still be between two chunks.
  EXPECT_TRUE(std::holds_alternative<job::Idle>(state.extraction.state));
  EXPECT_FALSE(state.status.has_value());
  EXPECT_FALSE(state.replacement.has_value());
  // The abandoned worker cleans up after itself.
  for (int i = 0; i < 500 && test::list_dir(dir.path()) != "c.tkfd"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(test::list_dir(dir.path()), "c.tkfd");
}

// Closing the window while "Extract…" runs: the program ends right after,
// so by the time stop_job_at_exit returns the half-written file must be gone.
TEST(ExtractionJob, StoppedAtExitLeavesNothingBehind) {
  test::TempDir dir;
  const std::string path = dir / "c.tkfd";
  // Far too large to be written out before the stop, however fast the machine.
  constexpr uint32_t kSize = 1u << 30;
  test::write_file(path, test::build_zip({test::file_member(kMetadataName, metadata_with_title("hello.txt")),
                                          test::deflated_zeros_member("hello.txt", kSize)}));
  ExtractionJob job = start_job({JobRequest::Purpose::Extract, dir / "out.bin"}, path, kSize, nullptr);
  // With bytes already staged, the stop meets a worker in the middle of writing, the case where
  // something could be left behind.
  ASSERT_TRUE(test::wait_until([&] { return test::staged_size(dir.path()) > 0; }, 60));
  // The duration is an upper limit, and true means that the worker ended within it.
  EXPECT_TRUE(stop_job_at_exit(job, std::chrono::seconds(60)));
  EXPECT_TRUE(std::holds_alternative<job::Stopped>(job.state));
  EXPECT_EQ(test::list_dir(dir.path()), "c.tkfd");

  ExtractionJob idle;
  // With no worker there is nothing to wait for, so even a limit of zero succeeds.
  EXPECT_TRUE(stop_job_at_exit(idle, std::chrono::milliseconds(0)));
}

// Drops the sending end without an answer, as a worker that died would. The job must then end as
// failed, or the window would show it as running for good.
TEST(ExtractionJob, WorkerThatVanishesIsReported) {
  auto [sender, receiver] = OneShot<ExtractionJob>::make();
  auto control = std::make_shared<ExtractionControl>();
  ExtractionJob job{job::Running{std::move(receiver), control, progress_of(control, 10)}};
  // True means the job is still running: the channel is empty but its sender exists.
  EXPECT_TRUE(poll_job(job));
  { auto gone = std::move(sender); }
  // The sender was destroyed at the end of the block above, so the channel can tell that no answer
  // will come.
  EXPECT_FALSE(poll_job(job));
  ASSERT_TRUE(std::holds_alternative<job::Failed>(job.state));
  EXPECT_EQ(std::get<job::Failed>(job.state).text, "the extraction stopped without saying why");
}

TEST(PrivateDirectory, OwnerOnlyAndRemovedWithItsContents) {
  std::string path;
  {
    auto made = PrivateDirectory::create("tuckfold-");
    ASSERT_TRUE(made.ok()) << made.error().message();
    path = made->path();
    const std::string name = path.substr(path.rfind('/') + 1);
    // The prefix is followed by six random characters, so two runs do not meet in the same folder.
    EXPECT_EQ(name.size(), std::string("tuckfold-").size() + 6);
    EXPECT_TRUE(name.starts_with("tuckfold-"));
    // The search starts at 9, the length of "tuckfold-", so it covers the random part alone.
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 9),
              std::string::npos);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask keeps the setuid, setgid and sticky bits as well, so none of them may be set
    // either.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    test::write_file(path + "/payload.bin", "x");
    // A link out of the directory is removed, never followed.
    test::TempDir outside;
    test::write_file(outside / "keep", "k");
    ASSERT_EQ(::symlink(outside.path().c_str(), (path + "/link").c_str()), 0);
    // Moving hands over the duty to remove the folder. The folder must go when the new owner ends,
    // and the emptied `made`, which lives on to the end of the outer block, must have nothing left
    // to remove.
    PrivateDirectory moved = std::move(*made);
    EXPECT_EQ(moved.path(), path);
    { auto gone = std::move(moved); }
    EXPECT_FALSE(test::exists(path));
    EXPECT_TRUE(test::exists(outside / "keep"));
  }
}

// Another user who may write to the temporary directory renames the private
// folder and puts something in its place: the check says so, and removing
// the folder empties the moved original and leaves the impostor alone.
TEST(PrivateDirectory, CheckRefusesWhateverTookItsPlace) {
  struct Case {
    const char* name;
    // Done to the folder at `path`, with `other` a folder of the test's own.
    void (*meddle)(const std::string& path, const std::string& other);
    // What `check` should say after the meddling.
    bool still_private;
  };
  const Case cases[] = {
      {"untouched", [](const std::string&, const std::string&) {}, true},
      {"renamed, a link to another folder in its place",
       [](const std::string& path, const std::string& other) {
         ASSERT_EQ(::rename(path.c_str(), (path + ".moved").c_str()), 0);
         ASSERT_EQ(::symlink(other.c_str(), path.c_str()), 0);
       },
       false},
      {"renamed, another private folder in its place",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(::rename(path.c_str(), (path + ".moved").c_str()), 0);
         ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
         test::write_file(path + "/theirs", "t");
       },
       false},
      {"opened to others", [](const std::string& path, const std::string&) { ::chmod(path.c_str(), 0777); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir other;
    test::write_file(other / "keep", "k");
    std::string path;
    {
      auto made = PrivateDirectory::create("tuckfold-");
      ASSERT_TRUE(made.ok()) << made.error().message();
      path = made->path();
      test::write_file(path + "/payload.bin", "x");
      // A folder with a file inside makes the removal go down a level, which deleting just the top
      // entries would not manage.
      ASSERT_EQ(::mkdir((path + "/folder").c_str(), 0700), 0);
      test::write_file(path + "/folder/inner", "y");
      c.meddle(path, other.path());

      // The object is asked while it is still alive; the checks after the block look at what its
      // destructor did.
      auto checked = made->check();
      EXPECT_EQ(checked.ok(), c.still_private);
      if (!checked.ok()) {
        EXPECT_EQ(checked.error().message(), "i/o error: " + path +
                                                 " is no longer the private folder this program made (it was "
                                                 "moved, replaced or opened to others)");
      }
    }
    // In the second case the path is now a link to this folder, so a removal that followed it
    // would have deleted this file.
    EXPECT_TRUE(test::exists(other / "keep"));
    // The moved folder exists only in the two renaming cases. Its contents are gone but the empty
    // folder stays, because its new name is not one the object knows.
    if (test::exists(path + ".moved")) {
      // Ours is emptied where it went; what took its place is not touched.
      EXPECT_TRUE(test::dir_entries(path + ".moved").empty());
      // Looks at the link itself; a plain status call would follow it and report a directory.
      const auto there = std::filesystem::symlink_status(path).type();
      if (there == std::filesystem::file_type::directory) {
        EXPECT_EQ(test::read_file(path + "/theirs"), "t");
      } else {
        EXPECT_EQ(there, std::filesystem::file_type::symlink);
      }
    } else {
      // Untouched, or merely opened to others, the folder is still at its path and is removed,
      // even though the check refused the second one.
      EXPECT_FALSE(test::exists(path));
    }
    // The overloads that take an error code do not throw, and most of these paths are missing in
    // any one case.
    std::error_code ignored;
    std::filesystem::remove_all(path + ".moved", ignored);
    std::filesystem::remove(path, ignored);
    std::filesystem::remove_all(path, ignored);
  }
}

TEST(FormatSize, UnitsAndRounding) {
  // The unit is picked before rounding, so 1048575 bytes, just under 1 MiB, come out as "1024.0
  // KiB". 1280 bytes are exactly 1.25 KiB, a tie that goes to the even digit, 1.2. PiB is the
  // largest unit, so the maximum is shown as 16384.0 PiB.
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {1023, "1023 bytes"},
      {1024, "1.0 KiB (1024 bytes)"},
      {1280, "1.2 KiB (1280 bytes)"},
      {1536, "1.5 KiB (1536 bytes)"},
      {1048576, "1.0 MiB (1048576 bytes)"},
      {1048575, "1024.0 KiB (1048575 bytes)"},
      {uint64_t(5) << 50, "5.0 PiB (5629499534213120 bytes)"},
      {UINT64_MAX, "16384.0 PiB (18446744073709551615 bytes)"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

}  // namespace
