/*
 * Checks the saved choice, the device list and the resolving of one to the other against a fake
 * microphone and a temporary folder. The fixture's devices cover the awkward cases: an output, an
 * input without a name, two inputs sharing a name, a Bluetooth default and a built-in input. Tests
 * damage or block the files on disk to reach the error paths. The last test uses the real audio
 * host and accepts either outcome, depending on the machine.
 */
#include "apps/desktop/microphones/microphones.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/fs/file.h"
#include "base/testing/temp_dir.h"
#include "base/fs/read.h"
#include "platform/microphone_fake.h"
#include "platform/microphone_portaudio.h"

namespace microphones {
namespace {

using platform::InputDevice;
using platform::Transport;

// The sentences are written out in full here, so a change to the wording in microphones.cpp fails
// a test.
constexpr const char* kDisconnected =
    "The selected microphone is disconnected or renamed. Reconnect it or choose an input in Settings.";
constexpr const char* kMultiple =
    "Multiple microphones have this name. Give them distinct names in system settings, or select System default.";
constexpr const char* kNoDefault =
    "No default microphone is available. Select an input in Settings and check system microphone permissions.";

// The second group is the same for every device, as these tests tell devices apart by handle, name
// and transport only.
platform::MicrophoneFake::Device device(std::uint32_t handle, std::optional<std::string> name, bool input,
                                        Transport transport = Transport::usb) {
  return {{handle, std::move(name), input, transport}, {48'000, 1, platform::SampleFormat::f32}};
}

class MicrophonesTest : public ::testing::Test {
 protected:
  MicrophonesTest() {
    // Of the six, three reach the list: 2 has no input, 3 has no name, and 5 repeats the name of
    // 4.
    mic.set_devices({device(1, "Headset", true, Transport::bluetooth), device(2, "Speakers", false),
                     device(3, std::nullopt, true), device(4, "Desk", true), device(5, "Desk", true),
                     device(6, "MacBook Microphone", true, Transport::built_in)});
    mic.set_default(1);
  }
  // The stream is a temporary, so the text is flushed and the file closed before the next
  // statement reads it.
  void write_file(std::string_view text) { std::ofstream(root / "microphone.json") << text; }

  // Has to stay above `root`: members are initialised in the order they are declared, and `root`
  // takes its path from here.
  base::testing::TempDir folder;
  std::filesystem::path root = folder.path();
  platform::MicrophoneFake mic;
};

TEST_F(MicrophonesTest, ListsNamedInputsOnceWithSavedChoice) {
  auto l = list(mic, root);
  ASSERT_TRUE(l.has_value()) << l.error();
  EXPECT_EQ(to_json(*l),
            R"({"devices":[{"id":"Headset","label":"Headset"},{"id":"Desk","label":"Desk"},)"
            R"({"id":"MacBook Microphone","label":"MacBook Microphone"}],"selected_id":null,"prefer_built_in":false})");
  // The devices are asked for before the preference is read, so this error appears whatever the
  // file holds.
  mic.fail_listing(true);
  EXPECT_EQ(list(mic, root).error(), "Cannot list microphones. Check system input permissions.");
}

TEST_F(MicrophonesTest, ReadsSavedSelection) {
  struct Case {
    const char* text;
    std::expected<Selection, std::string> want;
  };
  const std::string invalid = "Saved microphone preference is invalid. Select an input again.";
  // The first three rows show that a missing key, a null and an unknown key are all accepted; a
  // repeated key, a wrong type and text that is not JSON are not.
  const Case cases[] = {
      {R"({"prefer_built_in":true})", Selection{std::nullopt, true}},
      {R"({"device_id":"Desk","prefer_built_in":false,"other":1})", Selection{"Desk", false}},
      {R"({"device_id":null})", Selection{}},
      {R"({"device_id":"Desk","device_id":"Desk"})", std::unexpected(invalid)},
      {R"({"device_id":3})", std::unexpected(invalid)},
      {"not json", std::unexpected(invalid)},
  };
  for (const Case& c : cases) {
    write_file(c.text);
    EXPECT_EQ(selection(root), c.want) << c.text;
  }
  std::filesystem::remove(root / "microphone.json");
  EXPECT_EQ(selection(root), Selection{});
  // A directory in the file's place exists but cannot be read as a file, which separates the read
  // error from the missing file just above.
  std::filesystem::create_directory(root / "microphone.json");
  EXPECT_EQ(selection(root).error(), "Cannot read the saved microphone preference.");
}

TEST_F(MicrophonesTest, SelectChecksTheDeviceAndKeepsTheSwitch) {
  // Turns the switch on first, so that the select below has something to preserve.
  ASSERT_TRUE(save(mic, root, {std::nullopt, true}).has_value());
  auto chosen = select(mic, root, "MacBook Microphone");
  ASSERT_TRUE(chosen.has_value()) << chosen.error();
  EXPECT_EQ(chosen->selected_id, "MacBook Microphone");
  EXPECT_TRUE(chosen->prefer_built_in);
  EXPECT_EQ(base::fs::read_file(root / "microphone.json").value(),
            R"({"device_id":"MacBook Microphone","prefer_built_in":true})");

  // Handles 4 and 5 are both called Desk, so the name fits two inputs.
  EXPECT_EQ(select(mic, root, "Desk").error(), kMultiple);
  EXPECT_EQ(select(mic, root, "Speakers").error(), kDisconnected);  // output only
  EXPECT_EQ(selection(root)->device_id, "MacBook Microphone");     // unchanged by refusals

  write_file("{broken");
  auto system_default = select(mic, root, std::nullopt);
  ASSERT_TRUE(system_default.has_value()) << system_default.error();
  // The switch was on before the file was damaged; it is lost with the file and comes back as
  // false.
  EXPECT_EQ(selection(root), Selection{});
}

TEST_F(MicrophonesTest, FailedSaveKeepsThePreviousFile) {
  ASSERT_TRUE(save(mic, root, {"Headset", false}).has_value());
  // A directory at the pending path makes the write fail before the rename, so the real file is
  // never touched.
  std::filesystem::create_directory(root / "microphone.json.pending");
  EXPECT_EQ(save(mic, root, {std::nullopt, true}).error(), "Cannot save microphone preference.");
  EXPECT_EQ(selection(root), (Selection{"Headset", false}));
}

TEST_F(MicrophonesTest, InputResolvesTheChoice) {
  // No file exists yet, so the choice is the default with the switch off, and the Bluetooth
  // headset is opened as it is.
  auto opened = input(mic, root);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->device.handle, 1u);
  EXPECT_FALSE(opened->built_in_for_bluetooth);

  // Bluetooth default with the switch on: the built-in microphone instead.
  ASSERT_TRUE(save(mic, root, {std::nullopt, true}).has_value());
  opened = input(mic, root);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->device.handle, 6u);
  EXPECT_TRUE(opened->built_in_for_bluetooth);

  mic.set_default(4);  // a USB default: no effect
  // Handle 4 shares its name with 5, yet opens: the default is not looked up by name.
  EXPECT_EQ(input(mic, root)->device.handle, 4u);

  ASSERT_TRUE(save(mic, root, {"Headset", true}).has_value());  // a chosen device: no effect
  mic.set_default(1);
  EXPECT_EQ(input(mic, root)->device.handle, 1u);

  mic.set_devices({device(1, "Headset", true, Transport::bluetooth)});  // saved choice unplugged...
  // `save` accepts Desk although it is no longer among the devices, which sets up a choice whose
  // microphone has gone.
  ASSERT_TRUE(save(mic, root, {"Desk", false}).has_value());
  EXPECT_EQ(list(mic, root)->selected_id, "Desk");  // ...still reported as selected
  EXPECT_EQ(input(mic, root).error(), kDisconnected);

  ASSERT_TRUE(save(mic, root, {std::nullopt, true}).has_value());  // no built-in: the default
  // With the headset as the only device there is no built-in input to switch to, so the Bluetooth
  // default stays.
  EXPECT_EQ(input(mic, root)->device.handle, 1u);
  mic.set_default(std::nullopt);
  EXPECT_EQ(input(mic, root).error(), kNoDefault);
  // Valid JSON but not an object, so it counts as an invalid preference, which is reported ahead
  // of the missing default.
  write_file("[]");
  EXPECT_EQ(input(mic, root).error(), "Saved microphone preference is invalid. Select an input again.");
  // `resolve` never reads the file, so the damaged preference has no effect on it.
  EXPECT_EQ(resolve(mic, "Desk").error(), kDisconnected);
  mic.fail_listing(true);
  EXPECT_EQ(resolve(mic, "Desk").error(), "Cannot list microphones.");
}

// On this machine's real audio host: a machine without a sound card (as CI
// is) answers the no-default sentence; one with a card resolves its input.
TEST(MicrophonesPortAudio, DefaultInputOrNoDeviceSentence) {
  base::testing::TempDir folder;
  auto mic = platform::PortAudioMicrophone::create();
  ASSERT_TRUE(mic.has_value()) << mic.error();
  auto l = list(**mic, folder.path());
  ASSERT_TRUE(l.has_value()) << l.error();
  auto opened = input(**mic, folder.path());
  // The host itself is asked whether it has a default, so the test needs no knowledge of the
  // machine. The empty folder means no saved choice, which makes that default decide the outcome.
  if ((*mic)->default_input()) {
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_TRUE(opened->device.has_input);
  } else {
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), kNoDefault);
  }
}

}  // namespace
}  // namespace microphones
