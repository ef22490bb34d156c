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

const std::string kId = "0123abcd-4567-89ef-0123-456789abcdef";
const std::string kKey = "11111111-2222-4333-8444-555555555555";

const std::string kOptions =
    R"({"selection":{"provider":"openai","model":"gpt-4o-transcribe"},"input_language":"en","output_language":{"mode":"preserve"},"vocabulary":{"hints":["Quillo"],"corrections":[{"from":"teh","to":"the"}],"snippets":[{"phrase":"sig","text":"Regards"}]},"cleanup":{"mode":"enabled","selection":{"provider":"gemini","model":"m"}}})";
const std::string kRequest =
    R"({"recording_id":")" + kId + R"(","idempotency_key":")" + kKey + R"(","options":)" + kOptions + "}";
const std::string kTranscript =
    R"({"raw_text":"hello","selection":{"provider":"local","model":"whisper-tiny"},"execution_location":"self_hosted_server","input_language":"mixed","output_language":{"mode":"translate","language":"he"}})";
const std::string kError = R"({"code":"provider_timeout","message":"Slow.","retryable":true})";
const std::string kJob = R"({"id":")" + kId + R"(","request":)" + kRequest +
                         R"(,"created_at_ms":1,"updated_at_ms":18446744073709551615,"status":{"state":"succeeded","result":{"transcript":)" +
                         kTranscript +
                         R"(,"cleanup":{"state":"succeeded","cleaned_text":"Hello.","selection":{"provider":"openrouter","model":"x"}}}},"recovery":{"attempts_started":2,"next_retry_at_ms":null,"waiting_for_capacity":false,"canceled":true,"failures":[{"attempt":1,"at_ms":5,"error":)" +
                         kError +
                         R"(}]},"audio_preparation":{"input_bytes":64,"output_bytes":32,"input_ms":2,"output_ms":1,"removed_ms":1,"preparation_ms":0}})";
const std::string kRecording = R"({"metadata":{"id":")" + kId +
                               R"(","created_at_ms":1700000000000,"mime_type":"audio/wav","byte_length":44,"duration_ms":0,"input_language":"en","capture_state":"complete"},"storage":"self_hosted_server","audio":{"state":"saved"}})";

// Reads `text` as T and gives its compact form back, or "" when the read fails.
template <class T>
std::string round_trip(const std::string& text) {
  auto v = read<T>(text);
  return v ? to_text(*v) : "";
}

TEST(Records, CompactFormsRoundTripByteForByte) {
  EXPECT_EQ(round_trip<TranscriptionOptions>(kOptions), kOptions);
  EXPECT_EQ(round_trip<TranscriptionRequest>(kRequest), kRequest);
  EXPECT_EQ(round_trip<Transcript>(kTranscript), kTranscript);
  EXPECT_EQ(round_trip<Job>(kJob), kJob);
  EXPECT_EQ(round_trip<Recording>(kRecording), kRecording);
  const std::string settings = R"({"ui_language":"he","transcription":)" + kOptions + "}";
  EXPECT_EQ(round_trip<Settings>(settings), settings);
}

TEST(Records, GenericFormsListKeysInByteOrder) {
  auto options = read<TranscriptionOptions>(kOptions);
  ASSERT_TRUE(options.has_value());
  EXPECT_EQ(dump(to_value(*options)),
            R"({"cleanup":{"mode":"enabled","selection":{"model":"m","provider":"gemini"}},"input_language":"en","output_language":{"mode":"preserve"},"selection":{"model":"gpt-4o-transcribe","provider":"openai"},"vocabulary":{"corrections":[{"from":"teh","to":"the"}],"hints":["Quillo"],"snippets":[{"phrase":"sig","text":"Regards"}]}})");
  auto job = read<Job>(kJob);
  ASSERT_TRUE(job.has_value());
  std::string generic = dump(to_value(*job));
  EXPECT_EQ(generic.substr(0, 21), R"({"audio_preparation":)");
  EXPECT_NE(generic.find(R"("updated_at_ms":18446744073709551615})"), std::string::npos);
  auto recording = read<Recording>(kRecording);
  ASSERT_TRUE(recording.has_value());
  EXPECT_EQ(dump(to_value(recording->metadata)),
            R"({"byte_length":44,"capture_state":"complete","created_at_ms":1700000000000,"duration_ms":0,"id":")" +
                kId + R"(","input_language":"en","mime_type":"audio/wav"})");
}

TEST(Records, RequestReadingRules) {
  const std::string head = R"({"recording_id":")" + kId + R"(","options":)" + kOptions + R"(,"idempotency_key":)";
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {head + "\"" + kKey + "\"}", true},
      {head + "\"" + kKey + R"(","retry_of_job_id":null})", true},
      {head + "\"{11111111-2222-4333-8444-555555555555}\"}", true},
      {head + "\"URN:uuid:11111111-2222-4333-8444-555555555555\"}", false},
      {head + "\"urn:uuid:11111111-2222-4333-8444-555555555555\"}", true},
      {head + "\"112222433384445555555555551111\"}", false},
      {head + "\"" + kKey + R"(","extra":1})", false},
      {head + "\"" + kKey + R"(","idempotency_key":")" + kKey + "\"}", false},
      {"[\"" + kId + "\",\"" + kKey + "\"," + kOptions + "]", true},
      {"[\"" + kId + "\",\"" + kKey + "\"]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read<TranscriptionRequest>(c.text).has_value(), c.ok) << c.text;

  auto upper = read<TranscriptionRequest>(head + "\"11111111-2222-4333-8444-5555555555AA\"}");
  ASSERT_TRUE(upper.has_value());
  EXPECT_EQ(upper->idempotency_key.to_string(), "11111111-2222-4333-8444-5555555555aa");
  EXPECT_EQ(to_text(*upper).find("retry_of_job_id"), std::string::npos);
}

TEST(Records, OptionsReadingRules) {
  const std::string voc = R"("vocabulary":{"hints":[],"corrections":[],"snippets":[]})";
  auto options = [&](std::string out, std::string cleanup, std::string provider = "openai",
                     std::string input = "en") {
    return R"({"selection":{"provider":")" + provider + R"(","model":""},"input_language":")" + input +
           R"(","output_language":)" + out + "," + voc + R"(,"cleanup":)" + cleanup + "}";
  };
  const std::string off = R"({"mode":"off"})";
  const std::string pres = R"({"mode":"preserve"})";
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {options(pres, off), true},
      {options(pres, off, "openrouter"), true},
      {options(pres, off, "OpenAI"), false},
      {options(pres, off, "openai", "mixed"), true},
      {options(R"({"mode":"preserve","language":"en"})", off), false},
      {options(R"({"mode":"translate"})", off), false},
      {options(R"({"language":"he","mode":"translate"})", off), true},
      {options(R"({"mode":"Preserve"})", off), false},
      {options(R"({"mode":0})", off), false},
      {options(R"({"mode":null})", off), false},
      {options(R"(["translate","he"])", off), true},
      {options(pres, R"({"mode":"off","selection":{"provider":"openai","model":"m"}})"), false},
      {options(pres, R"({"mode":"enabled"})"), false},
      {options(pres, R"({"selection":{"provider":"openai","model":"m"},"mode":"enabled"})"), true},
      {R"({"selection":{"provider":"openai","model":""},"input_language":"en","output_language":{"mode":"preserve"},"cleanup":{"mode":"off"}})",
       false},
      {"[]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read<TranscriptionOptions>(c.text).has_value(), c.ok) << c.text;
  EXPECT_FALSE(read<Settings>(R"({"ui_language":"mixed","transcription":)" + options(pres, off) + "}").has_value());
}

TEST(Records, JobReadingRules) {
  auto job_with = [&](const std::string& status, const std::string& tail = "") {
    return R"({"id":")" + kId + R"(","request":)" + kRequest + R"(,"created_at_ms":1,"updated_at_ms":2,"status":)" +
           status + tail + "}";
  };
  const std::string result_with_cleanup = R"({"transcript":)" + kTranscript + R"(,"cleanup":)";
  struct Case {
    std::string text;
    std::string result;  // compact text after reading, or "" when it fails
  };
  const Case cases[] = {
      {job_with(R"({"state":"queued"})"), job_with(R"({"state":"queued"})")},
      {job_with(R"({"state":"queued"})", R"(,"recovery":null)"), job_with(R"({"state":"queued"})")},
      {job_with(R"({"state":"queued","x":1})"), ""},
      {job_with(R"({"state":"Queued"})"), ""},
      {job_with(R"({"state":0})"), ""},
      {job_with(R"({"state":"succeeded"})"), ""},
      {job_with(R"({"error":)" + kError + R"(,"state":"failed"})"),
       job_with(R"({"state":"failed","error":)" + kError + "}")},
      {job_with(R"({"state":"failed","error":)" + kError + R"(,"note":1})"), ""},
      // Inside a stored succeeded status, tags may be variant positions.
      {job_with(R"({"state":"succeeded","result":)" + result_with_cleanup + R"({"state":1}}})"),
       job_with(R"({"state":"succeeded","result":)" + result_with_cleanup + R"({"state":"pending"}}})")},
      {job_with(R"({"state":"succeeded","result":)" + result_with_cleanup + R"({"state":4}}})"), ""},
      {job_with(R"({"state":"succeeded","result":)" + result_with_cleanup +
                R"({"state":"succeeded","cleaned_text":"x"}}})"),
       ""},
      {job_with(R"({"state":"succeeded","result":)" + result_with_cleanup + R"({"state":"off","cleaned_text":"x"}}})"),
       ""},
      {job_with(R"({"state":"queued"})",
                R"(,"recovery":{"attempts_started":0,"waiting_for_capacity":false,"canceled":false,"failures":[]})"),
       job_with(R"({"state":"queued"})",
                R"(,"recovery":{"attempts_started":0,"next_retry_at_ms":null,"waiting_for_capacity":false,"canceled":false,"failures":[]})")},
      {job_with(R"({"state":"queued"})", R"(,"recovery":[0,null,false,false,[]])"),
       job_with(R"({"state":"queued"})",
                R"(,"recovery":{"attempts_started":0,"next_retry_at_ms":null,"waiting_for_capacity":false,"canceled":false,"failures":[]})")},
      {job_with(R"({"state":"queued"})", R"(,"recovery":[0,false,false,[]])"), ""},
      {job_with(R"({"state":"queued"})",
                R"(,"recovery":{"attempts_started":0,"next_retry_at_ms":null,"waiting_for_capacity":false,"canceled":false})"),
       ""},
  };
  for (const auto& c : cases) EXPECT_EQ(round_trip<Job>(c.text), c.result) << c.text;

  // A transcript read on its own (outside a stored status) refuses the integer tag.
  std::string numeric = kTranscript;
  numeric.replace(numeric.find(R"("mode":"translate")"), 18, R"("mode":1)");
  EXPECT_FALSE(read<Transcript>(numeric).has_value());
  auto in_job = read<Job>(job_with(R"({"state":"succeeded","result":{"transcript":)" + numeric +
                                   R"(,"cleanup":{"state":"off"}}})"));
  ASSERT_TRUE(in_job.has_value());
  EXPECT_NE(to_text(*in_job).find(R"("mode":"translate")"), std::string::npos);

  std::string extra = kJob;
  extra.replace(extra.find(R"("raw_text")"), 10, R"("note":1,"raw_text")");
  EXPECT_FALSE(read<Job>(extra).has_value());
}

TEST(Records, RecordingReadingRules) {
  auto meta = [](std::string capture, std::string tail = "", std::string id = kId) {
    return R"({"id":")" + id + R"(","created_at_ms":1,"mime_type":"audio/wav","byte_length":0,"duration_ms":0,"input_language":"en","capture_state":)" +
           capture + tail + "}";
  };
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {meta(R"("complete")"), true},
      {meta(R"({"complete":null})"), true},
      {meta(R"("Complete")"), false},
      {meta(R"("complete")", R"(,"extra":1)"), false},
      {meta(R"("complete")", "", "{0123ABCD-4567-89EF-0123-456789ABCDEF}"), true},
      {meta(R"("complete")", "", "not-a-uuid"), false},
      {R"({"id":")" + kId + R"(","created_at_ms":1,"mime_type":"audio/wav","byte_length":-1,"duration_ms":0,"input_language":"en","capture_state":"complete"})",
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(read<RecordingMetadata>(c.text).has_value(), c.ok) << c.text;

  const std::pair<std::string, std::string> audio[] = {
      {R"({"state":"saved"})", R"({"state":"saved"})"},
      {R"({"state":"saved","received_bytes":0})", ""},
      {R"({"received_bytes":5,"state":"uploading"})", R"({"state":"uploading","received_bytes":5})"},
      {R"({"state":"uploading"})", ""},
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
  EXPECT_TRUE(doc.assign_ids());
  EXPECT_EQ(to_text(doc).size(), before.size() + 2 * 44);
  auto ids = doc.ids();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_TRUE(ids[0] && ids[1] && *ids[0] != *ids[1]);
  auto first = doc;
  EXPECT_FALSE(doc.assign_ids());
  EXPECT_EQ(doc, first);

  doc.corrections[0].enabled = false;
  EXPECT_EQ(doc.active(), (Vocabulary{{"Quillo"}, {}, {}}));
  EXPECT_FALSE(VocabularyDocument{}.assign_ids());
}

TEST(Vocabulary, ReadingRules) {
  struct Case {
    std::string text;
    std::string result;
  };
  const Case cases[] = {
      {R"({"hints":[{"id":null,"text":"a","enabled":false}],"corrections":[],"snippets":[]})",
       R"({"hints":[{"text":"a","enabled":false}],"corrections":[],"snippets":[]})"},
      {R"({"hints":[{"id":"0123ABCD456789EF0123456789ABCDEF","text":"a","enabled":true}],"corrections":[],"snippets":[]})",
       R"({"hints":[{"id":"0123abcd-4567-89ef-0123-456789abcdef","text":"a","enabled":true}],"corrections":[],"snippets":[]})"},
      {R"({"hints":[{"text":"a"}],"corrections":[],"snippets":[]})", ""},
      {R"({"hints":[{"text":"a","enabled":true,"x":1}],"corrections":[],"snippets":[]})", ""},
      {R"({"hints":[],"corrections":[]})", ""},
      {R"({"hints":[],"corrections":[],"snippets":[],"more":[]})", ""},
      {R"({"hints":[[null,"a",true]],"corrections":[],"snippets":[]})",
       R"({"hints":[{"text":"a","enabled":true}],"corrections":[],"snippets":[]})"},
      {R"({"hints":[["a",true]],"corrections":[],"snippets":[]})", ""},
      {R"({"hints":null,"corrections":[],"snippets":[]})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(round_trip<VocabularyDocument>(c.text), c.result) << c.text;

  // The plain form reads as a document only when empty, which is how an older file is told apart.
  EXPECT_TRUE(read<VocabularyDocument>(R"({"hints":[],"corrections":[],"snippets":[]})").has_value());
  EXPECT_FALSE(read<VocabularyDocument>(R"({"hints":["a"],"corrections":[],"snippets":[]})").has_value());
  EXPECT_FALSE(read<Vocabulary>(R"({"hints":[{"text":"a","enabled":true}],"corrections":[],"snippets":[]})").has_value());
  EXPECT_FALSE(read<Correction>(R"({"from":"a"})").has_value());
}

}  // namespace
}  // namespace transcription
