/*
 * Pins down the exact JSON that the transcription records accept, refuse and write. Shared
 * constants hold compact texts; round_trip reads one and writes it back, or turns the error into a
 * line starting with "! ", and refusal keeps only that line. Most tests are tables that run edited
 * texts through these two helpers and compare whole strings, so a change in field order, in a
 * field list or in the wording of an error shows up here. The vocabulary tests also exercise the
 * operations on a document and the border between its plain and document forms.
 */
#include <gtest/gtest.h>

#include "apps/api/transcription/job.h"
#include "apps/api/transcription/recording.h"
#include "apps/api/transcription/request.h"
#include "apps/api/transcription/vocabulary.h"

namespace transcription {
namespace {

using base::json::dump;
using base::json::read;
using base::json::to_text;
using base::json::to_value;

// Lower case with hyphens is the form in which ids are written, so texts holding these two ids can
// come back unchanged.
const std::string kId = "0123abcd-4567-89ef-0123-456789abcdef";
const std::string kKey = "11111111-2222-4333-8444-555555555555";

// Written without spaces and with the fields in the order of the Record lists, since it serves
// both as input and as expected output. It uses the enabled cleanup, which carries a nested
// selection.
const std::string kOptions =
    R"({"selection":{"provider":"openai","model":"gpt-4o-transcribe"},"input_language":"en","output_language":{"mode":"preserve"},"vocabulary":{"hints":["Quillo"],"corrections":[{"from":"teh","to":"the"}],"snippets":[{"phrase":"sig","text":"Regards"}]},"cleanup":{"mode":"enabled","selection":{"provider":"gemini","model":"m"}}})";
// Leaves out retry_of_job_id on purpose: an empty one is not written back, so a null here would
// break the byte-for-byte comparison.
const std::string kRequest =
    R"({"recording_id":")" + kId + R"(","idempotency_key":")" + kKey + R"(","options":)" + kOptions + "}";
// Uses the translate mode because a later test swaps that tag for its position, 1.
const std::string kTranscript =
    R"({"raw_text":"hello","selection":{"provider":"local","model":"whisper-tiny"},"execution_location":"self_hosted_server","input_language":"mixed","output_language":{"mode":"translate","language":"he"}})";
const std::string kError = R"({"code":"provider_timeout","message":"Slow.","retryable":true})";
// updated_at_ms is the largest 64-bit unsigned value, 2^64 - 1, which would not survive a detour
// through a double or a signed integer. next_retry_at_ms is given as null because, unlike
// retry_of_job_id, it is written even when empty.
const std::string kJob = R"({"id":")" + kId + R"(","request":)" + kRequest +
                         R"(,"created_at_ms":1,"updated_at_ms":18446744073709551615,"status":{"state":"succeeded","result":{"transcript":)" +
                         kTranscript +
                         R"(,"cleanup":{"state":"succeeded","cleaned_text":"Hello.","selection":{"provider":"openrouter","model":"x"}}}},"recovery":{"attempts_started":2,"next_retry_at_ms":null,"waiting_for_capacity":false,"canceled":true,"failures":[{"attempt":1,"at_ms":5,"error":)" +
                         kError +
                         R"(}]},"audio_preparation":{"input_bytes":64,"output_bytes":32,"input_ms":2,"output_ms":1,"removed_ms":1,"preparation_ms":0}})";
const std::string kRecording = R"({"metadata":{"id":")" + kId +
                               R"(","created_at_ms":1700000000000,"mime_type":"audio/wav","byte_length":44,"duration_ms":0,"input_language":"en","capture_state":"complete"},"storage":"self_hosted_server","audio":{"state":"saved"}})";

// Reads `text` as T and gives its compact form back, or "! path: message" when the read fails.
template <class T>
std::string round_trip(const std::string& text) {
  auto v = read<T>(text);
  if (v) return to_text(*v);
  // An error about the outermost value has an empty path, and then the colon is dropped too: "!
  // missing field `vocabulary`" against "! cleanup: missing field `selection`".
  return "! " + (v.error().path.empty() ? "" : v.error().path + ": ") + v.error().message;
}

// "" when `text` reads as T, or "! path: message" when it does not.
template <class T>
std::string refusal(const std::string& text) {
  auto r = round_trip<T>(text);
  // JSON text cannot begin with an exclamation mark, so the prefix tells a refusal from a record
  // that was read.
  return r.starts_with("! ") ? r : "";
}

// Holds only for texts already in the written form. Inputs that are accepted but come back in
// another shape belong in the tables below.
TEST(Records, CompactFormsRoundTripByteForByte) {
  EXPECT_EQ(round_trip<TranscriptionOptions>(kOptions), kOptions);
  EXPECT_EQ(round_trip<TranscriptionRequest>(kRequest), kRequest);
  EXPECT_EQ(round_trip<Transcript>(kTranscript), kTranscript);
  EXPECT_EQ(round_trip<Job>(kJob), kJob);
  EXPECT_EQ(round_trip<Recording>(kRecording), kRecording);
  const std::string settings = R"({"ui_language":"he","transcription":)" + kOptions + "}";
  EXPECT_EQ(round_trip<Settings>(settings), settings);
}

// to_value gives a generic tree whose keys come out sorted, while to_text keeps the declared
// order. The same options therefore start with cleanup here and with selection in kOptions.
TEST(Records, GenericFormsListKeysInByteOrder) {
  auto options = read<TranscriptionOptions>(kOptions);
  ASSERT_TRUE(options.has_value());
  EXPECT_EQ(dump(to_value(*options)),
            R"({"cleanup":{"mode":"enabled","selection":{"model":"m","provider":"gemini"}},"input_language":"en","output_language":{"mode":"preserve"},"selection":{"model":"gpt-4o-transcribe","provider":"openai"},"vocabulary":{"corrections":[{"from":"teh","to":"the"}],"hints":["Quillo"],"snippets":[{"phrase":"sig","text":"Regards"}]}})");
  auto job = read<Job>(kJob);
  ASSERT_TRUE(job.has_value());
  std::string generic = dump(to_value(*job));
  // The opening brace, the quoted 17-letter key and the colon make 21 characters. This key sorts
  // first among those of a job.
  EXPECT_EQ(generic.substr(0, 21), R"({"audio_preparation":)");
  // updated_at_ms sorts last, so the closing brace follows it directly. The match also shows that
  // the generic tree keeps all 64 bits.
  EXPECT_NE(generic.find(R"("updated_at_ms":18446744073709551615})"), std::string::npos);
  auto recording = read<Recording>(kRecording);
  ASSERT_TRUE(recording.has_value());
  EXPECT_EQ(dump(to_value(recording->metadata)),
            R"({"byte_length":44,"capture_state":"complete","created_at_ms":1700000000000,"duration_ms":0,"id":")" +
                kId + R"(","input_language":"en","mime_type":"audio/wav"})");
}

TEST(Records, RequestReadingRules) {
  // Stops right after the colon of idempotency_key, so each case supplies that value, anything
  // after it and the closing brace. Having options before the key also shows that fields may come
  // in another order than declared.
  const std::string head = R"({"recording_id":")" + kId + R"(","options":)" + kOptions + R"(,"idempotency_key":)";
  struct Case {
    std::string text;
    std::string refusal;  // "" when it reads
  };
  // Ids are read with hyphens, in braces or after a lower-case urn:uuid: prefix; the upper-case
  // prefix and a run of fewer than 32 digits are refused. A null retry_of_job_id counts as absent.
  // A repeated field is an error without a path. As an array the request may leave out its last
  // element, so three values read, but two do not, and the message still speaks of 4 elements.
  const Case cases[] = {
      {head + "\"" + kKey + "\"}", ""},
      {head + "\"" + kKey + R"(","retry_of_job_id":null})", ""},
      {head + "\"{11111111-2222-4333-8444-555555555555}\"}", ""},
      {head + "\"URN:uuid:11111111-2222-4333-8444-555555555555\"}",
       "! idempotency_key: invalid value: string \"URN:uuid:11111111-2222-4333-8444-555555555555\", expected a "
       "formatted UUID string"},
      {head + "\"urn:uuid:11111111-2222-4333-8444-555555555555\"}", ""},
      {head + "\"112222433384445555555555551111\"}",
       "! idempotency_key: invalid value: string \"112222433384445555555555551111\", expected a formatted UUID "
       "string"},
      {head + "\"" + kKey + R"(","extra":1})",
       "! extra: unknown field `extra`, expected one of `recording_id`, `idempotency_key`, `options`, "
       "`retry_of_job_id`"},
      {head + "\"" + kKey + R"(","idempotency_key":")" + kKey + "\"}", "! duplicate field `idempotency_key`"},
      {"[\"" + kId + "\",\"" + kKey + "\"," + kOptions + "]", ""},
      {"[\"" + kId + "\",\"" + kKey + "\"]", "! invalid length 2, expected struct TranscriptionRequest with 4 elements"},
  };
  // The input is printed on a mismatch, because the line number is the same for all rows.
  for (const auto& c : cases) EXPECT_EQ(refusal<TranscriptionRequest>(c.text), c.refusal) << c.text;

  // Upper-case digits are accepted but not kept: the id is held as a value and comes out in lower
  // case.
  auto upper = read<TranscriptionRequest>(head + "\"11111111-2222-4333-8444-5555555555AA\"}");
  ASSERT_TRUE(upper.has_value());
  EXPECT_EQ(upper->idempotency_key.to_string(), "11111111-2222-4333-8444-5555555555aa");
  EXPECT_EQ(to_text(*upper).find("retry_of_job_id"), std::string::npos);
}

TEST(Records, OptionsReadingRules) {
  const std::string voc = R"("vocabulary":{"hints":[],"corrections":[],"snippets":[]})";
  // out and cleanup are pasted in as raw JSON, so a case can pass an object, an array or a broken
  // tag, whereas provider and input are put inside quotes. The model is left empty, which the
  // reader accepts.
  auto options = [&](std::string out, std::string cleanup, std::string provider = "openai",
                     std::string input = "en") {
    return R"({"selection":{"provider":")" + provider + R"(","model":""},"input_language":")" + input +
           R"(","output_language":)" + out + "," + voc + R"(,"cleanup":)" + cleanup + "}";
  };
  const std::string off = R"({"mode":"off"})";
  const std::string pres = R"({"mode":"preserve"})";
  struct Case {
    std::string text;
    std::string refusal;  // "" when it reads
  };
  // Variant names are matched with their case, so "Preserve" is refused. The tag may follow the
  // fields of its alternative, and in array form it comes first, as in ["translate","he"]. A
  // number or null as the tag is refused here, since these options are not inside a stored result.
  // Fields belong to the chosen alternative: a selection is required with enabled and unknown with
  // off.
  const Case cases[] = {
      {options(pres, off), ""},
      {options(pres, off, "openrouter"), ""},
      {options(pres, off, "OpenAI"),
       "! selection.provider: unknown variant `OpenAI`, expected one of `openai`, `gemini`, `grok`, `local`, "
       "`openrouter`"},
      {options(pres, off, "openai", "mixed"), ""},
      {options(R"({"mode":"preserve","language":"en"})", off),
       "! output_language.language: unknown field `language`, there are no fields"},
      {options(R"({"mode":"translate"})", off), "! output_language: missing field `language`"},
      {options(R"({"language":"he","mode":"translate"})", off), ""},
      {options(R"({"mode":"Preserve"})", off),
       "! output_language.mode: unknown variant `Preserve`, expected `preserve` or `translate`"},
      {options(R"({"mode":0})", off), "! output_language.mode: invalid type: integer `0`, expected variant identifier"},
      {options(R"({"mode":null})", off), "! output_language.mode: invalid type: null, expected variant identifier"},
      {options(R"(["translate","he"])", off), ""},
      {options(pres, R"({"mode":"off","selection":{"provider":"openai","model":"m"}})"),
       "! cleanup.selection: unknown field `selection`, there are no fields"},
      {options(pres, R"({"mode":"enabled"})"), "! cleanup: missing field `selection`"},
      {options(pres, R"({"selection":{"provider":"openai","model":"m"},"mode":"enabled"})"), ""},
      {R"({"selection":{"provider":"openai","model":""},"input_language":"en","output_language":{"mode":"preserve"},"cleanup":{"mode":"off"}})",
       "! missing field `vocabulary`"},
      {"[]", "! invalid length 0, expected struct TranscriptionOptions with 5 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal<TranscriptionOptions>(c.text), c.refusal) << c.text;
  // The interface language has only two values, so mixed, which input_language accepts in the
  // table above, is refused here.
  EXPECT_EQ(refusal<Settings>(R"({"ui_language":"mixed","transcription":)" + options(pres, off) + "}"),
            "! ui_language: unknown variant `mixed`, expected `en` or `he`");
}

TEST(Records, JobReadingRules) {
  // status is raw JSON. tail lands behind it inside the job object, so it has to start with a
  // comma.
  auto job_with = [&](const std::string& status, const std::string& tail = "") {
    return R"({"id":")" + kId + R"(","request":)" + kRequest + R"(,"created_at_ms":1,"updated_at_ms":2,"status":)" +
           status + tail + "}";
  };
  // Left open after the colon: each case adds the cleanup value and then two braces, which close
  // the result and the status.
  const std::string result_with_cleanup = R"({"transcript":)" + kTranscript + R"(,"cleanup":)";
  struct Case {
    std::string text;
    // Holds the full text and not just a refusal, because several inputs are read but written back
    // differently, such as a null recovery that disappears.
    std::string result;  // compact text after reading, or "! path: message"
  };
  // Inside a succeeded status a tag may be a position: state 1 comes back as "pending", and 4 is
  // refused because the four variants are numbered 0 to 3. A recovery object may omit
  // next_retry_at_ms, which is then written as null. Its array form may not: in [0,false,false,[]]
  // the first false falls on position 1, where a number is expected. Outside the result, the state
  // of the job itself must be a name.
  const Case cases[] = {
      {job_with(R"({"state":"queued"})"), job_with(R"({"state":"queued"})")},
      {job_with(R"({"state":"queued"})", R"(,"recovery":null)"), job_with(R"({"state":"queued"})")},
      {job_with(R"({"state":"queued","x":1})"), "! status.x: unknown field `x`, there are no fields"},
      {job_with(R"({"state":"Queued"})"),
       "! status.state: unknown variant `Queued`, expected one of `queued`, `transcribing`, `succeeded`, `failed`"},
      {job_with(R"({"state":0})"), "! status.state: invalid type: integer `0`, expected variant identifier"},
      {job_with(R"({"state":"succeeded"})"), "! status: missing field `result`"},
      {job_with(R"({"error":)" + kError + R"(,"state":"failed"})"),
       job_with(R"({"state":"failed","error":)" + kError + "}")},
      {job_with(R"({"state":"failed","error":)" + kError + R"(,"note":1})"),
       "! status.note: unknown field `note`, expected `error`"},
      // Inside a stored succeeded status, tags may be variant positions.
      {job_with(R"({"state":"succeeded","result":)" + result_with_cleanup + R"({"state":1}}})"),
       job_with(R"({"state":"succeeded","result":)" + result_with_cleanup + R"({"state":"pending"}}})")},
      {job_with(R"({"state":"succeeded","result":)" + result_with_cleanup + R"({"state":4}}})"),
       "! status.result.cleanup.state: invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {job_with(R"({"state":"succeeded","result":)" + result_with_cleanup +
                R"({"state":"succeeded","cleaned_text":"x"}}})"),
       "! status.result.cleanup: missing field `selection`"},
      {job_with(R"({"state":"succeeded","result":)" + result_with_cleanup + R"({"state":"off","cleaned_text":"x"}}})"),
       "! status.result.cleanup.cleaned_text: unknown field `cleaned_text`, there are no fields"},
      {job_with(R"({"state":"queued"})",
                R"(,"recovery":{"attempts_started":0,"waiting_for_capacity":false,"canceled":false,"failures":[]})"),
       job_with(R"({"state":"queued"})",
                R"(,"recovery":{"attempts_started":0,"next_retry_at_ms":null,"waiting_for_capacity":false,"canceled":false,"failures":[]})")},
      {job_with(R"({"state":"queued"})", R"(,"recovery":[0,null,false,false,[]])"),
       job_with(R"({"state":"queued"})",
                R"(,"recovery":{"attempts_started":0,"next_retry_at_ms":null,"waiting_for_capacity":false,"canceled":false,"failures":[]})")},
      {job_with(R"({"state":"queued"})", R"(,"recovery":[0,false,false,[]])"),
       "! recovery[1]: invalid type: boolean `false`, expected u64"},
      {job_with(R"({"state":"queued"})",
                R"(,"recovery":{"attempts_started":0,"next_retry_at_ms":null,"waiting_for_capacity":false,"canceled":false})"),
       "! recovery: missing field `failures`"},
  };
  for (const auto& c : cases) EXPECT_EQ(round_trip<Job>(c.text), c.result) << c.text;

  // A transcript read on its own (outside a stored status) refuses the integer tag.
  std::string numeric = kTranscript;
  // 18 is the length of the text being replaced: 6 characters for the quoted key, 1 for the colon
  // and 11 for the quoted value. If the tag in kTranscript changes, this count has to change with
  // it.
  numeric.replace(numeric.find(R"("mode":"translate")"), 18, R"("mode":1)");
  EXPECT_EQ(refusal<Transcript>(numeric), "! output_language.mode: invalid type: integer `1`, expected variant identifier");
  // The very text refused above is accepted once it sits in the result of a succeeded job, so the
  // rule depends on where the value is read and not only on its type.
  auto in_job = read<Job>(job_with(R"({"state":"succeeded","result":{"transcript":)" + numeric +
                                   R"(,"cleanup":{"state":"off"}}})"));
  ASSERT_TRUE(in_job.has_value());
  // The position is not kept: writing the job turns it back into the name.
  EXPECT_NE(to_text(*in_job).find(R"("mode":"translate")"), std::string::npos);

  std::string extra = kJob;
  // Replaces the 10 characters of the quoted key with a stray field followed by the same key, so
  // the rest of the transcript stays valid.
  extra.replace(extra.find(R"("raw_text")"), 10, R"("note":1,"raw_text")");
  const std::string unknown_note = "! status.result.transcript.note: unknown field `note`";
  // Only the start is compared, since the full message goes on with the list of fields a
  // transcript knows.
  EXPECT_EQ(refusal<Job>(extra).substr(0, unknown_note.size()), unknown_note);
}

TEST(Records, RecordingReadingRules) {
  // capture is raw JSON so that a case can pass an object in place of a word, while id is put
  // inside quotes.
  auto meta = [](std::string capture, std::string tail = "", std::string id = kId) {
    return R"({"id":")" + id + R"(","created_at_ms":1,"mime_type":"audio/wav","byte_length":0,"duration_ms":0,"input_language":"en","capture_state":)" +
           capture + tail + "}";
  };
  struct Case {
    std::string text;
    std::string refusal;  // "" when it reads
  };
  // An enum value may also be written as an object with the name as its single key and null as its
  // value, so {"complete":null} reads like "complete". Naming it twice is refused as a duplicate.
  // A negative length is reported as an invalid value and not as a wrong type.
  const Case cases[] = {
      {meta(R"("complete")"), ""},
      {meta(R"({"complete":null})"), ""},
      {meta(R"("Complete")"),
       "! capture_state: unknown variant `Complete`, expected one of `capturing`, `complete`, `interrupted`"},
      {meta(R"({"complete":null,"complete":null})"), "! capture_state: duplicate field `complete`"},
      {meta(R"("complete")", R"(,"extra":1)"),
       "! extra: unknown field `extra`, expected one of `id`, `created_at_ms`, `mime_type`, `byte_length`, "
       "`duration_ms`, `input_language`, `capture_state`"},
      {meta(R"("complete")", "", "{0123ABCD-4567-89EF-0123-456789ABCDEF}"), ""},
      {meta(R"("complete")", "", "not-a-uuid"),
       "! id: invalid value: string \"not-a-uuid\", expected a formatted UUID string"},
      {R"({"id":")" + kId + R"(","created_at_ms":1,"mime_type":"audio/wav","byte_length":-1,"duration_ms":0,"input_language":"en","capture_state":"complete"})",
       "! byte_length: invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal<RecordingMetadata>(c.text), c.refusal) << c.text;

  // Each pair is an input and either its compact form or its refusal. The state is read on its own
  // here, so paths start at its own fields. The tag is written first even when it was read last.
  const std::pair<std::string, std::string> audio[] = {
      {R"({"state":"saved"})", R"({"state":"saved"})"},
      {R"({"state":"saved","received_bytes":0})", "! received_bytes: unknown field `received_bytes`, there are no fields"},
      {R"({"received_bytes":5,"state":"uploading"})", R"({"state":"uploading","received_bytes":5})"},
      {R"({"state":"uploading"})", "! missing field `received_bytes`"},
      {R"(["deleted"])", R"({"state":"deleted"})"},
  };
  for (const auto& [text, result] : audio) EXPECT_EQ(round_trip<AudioState>(text), result) << text;
}

TEST(Vocabulary, DocumentOperations) {
  Vocabulary plain{{"Quillo"}, {{"teh", "the"}}, {}};
  auto doc = VocabularyDocument::from_vocabulary(plain);
  EXPECT_EQ(to_text(doc),
            R"({"hints":[{"text":"Quillo","enabled":true}],"corrections":[{"from":"teh","to":"the","enabled":true}],"snippets":[]})");
  std::string before = to_text(doc);
  // True means that at least one entry received an id.
  EXPECT_TRUE(doc.assign_ids());
  // Each id adds 44 characters: 4 for the quoted key, 1 for the colon, 38 for the quoted id and 1
  // for the comma. One hint and one correction make 88.
  EXPECT_EQ(to_text(doc).size(), before.size() + 2 * 44);
  auto ids = doc.ids();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_TRUE(ids[0] && ids[1] && *ids[0] != *ids[1]);
  auto first = doc;
  // A second call finds nothing to do, returns false and leaves the ids as they were, so calling
  // it again does not disturb references to entries.
  EXPECT_FALSE(doc.assign_ids());
  EXPECT_EQ(doc, first);

  doc.corrections[0].enabled = false;
  // active() gives the plain form: the disabled correction is gone, and the remaining hint is bare
  // text without its id or flag.
  EXPECT_EQ(doc.active(), (Vocabulary{{"Quillo"}, {}, {}}));
  EXPECT_FALSE(VocabularyDocument{}.assign_ids());
}

TEST(Vocabulary, ReadingRules) {
  struct Case {
    std::string text;
    std::string result;  // compact text, or "! path: message"
  };
  // An id may be null or absent, and either way it is not written; 32 bare digits are accepted and
  // come back hyphenated in lower case. enabled has no fallback and must be present. In array form
  // the id keeps its place even when empty: [null,"a",true] reads, but ["a",true] puts "a" where
  // the id belongs.
  const Case cases[] = {
      {R"({"hints":[{"id":null,"text":"a","enabled":false}],"corrections":[],"snippets":[]})",
       R"({"hints":[{"text":"a","enabled":false}],"corrections":[],"snippets":[]})"},
      {R"({"hints":[{"id":"0123ABCD456789EF0123456789ABCDEF","text":"a","enabled":true}],"corrections":[],"snippets":[]})",
       R"({"hints":[{"id":"0123abcd-4567-89ef-0123-456789abcdef","text":"a","enabled":true}],"corrections":[],"snippets":[]})"},
      {R"({"hints":[{"text":"a"}],"corrections":[],"snippets":[]})", "! hints[0]: missing field `enabled`"},
      {R"({"hints":[{"text":"a","enabled":true,"x":1}],"corrections":[],"snippets":[]})",
       "! hints[0].x: unknown field `x`, expected one of `id`, `text`, `enabled`"},
      {R"({"hints":[],"corrections":[]})", "! missing field `snippets`"},
      {R"({"hints":[],"corrections":[],"snippets":[],"more":[]})",
       "! more: unknown field `more`, expected one of `hints`, `corrections`, `snippets`"},
      {R"({"hints":[[null,"a",true]],"corrections":[],"snippets":[]})",
       R"({"hints":[{"text":"a","enabled":true}],"corrections":[],"snippets":[]})"},
      {R"({"hints":[["a",true]],"corrections":[],"snippets":[]})",
       "! hints[0][0]: invalid value: string \"a\", expected a formatted UUID string"},
      {R"({"hints":null,"corrections":[],"snippets":[]})", "! hints: invalid type: null, expected a sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(round_trip<VocabularyDocument>(c.text), c.result) << c.text;

  // The plain form reads as a document only when empty, which is how an older file is told apart.
  EXPECT_TRUE(read<VocabularyDocument>(R"({"hints":[],"corrections":[],"snippets":[]})").has_value());
  // With one entry in the list the two forms exclude each other: a document refuses a bare string,
  // and the plain form, checked next, refuses an object.
  EXPECT_EQ(refusal<VocabularyDocument>(R"({"hints":["a"],"corrections":[],"snippets":[]})"),
            "! hints[0]: invalid type: string \"a\", expected struct HintEntry");
  EXPECT_EQ(refusal<Vocabulary>(R"({"hints":[{"text":"a","enabled":true}],"corrections":[],"snippets":[]})"),
            "! hints[0]: invalid type: map, expected a string");
  EXPECT_EQ(refusal<Correction>(R"({"from":"a"})"), "! missing field `to`");
}

}  // namespace
}  // namespace transcription
