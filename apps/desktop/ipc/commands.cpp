#include "apps/desktop/ipc/commands.h"

#include <algorithm>
#include <array>

namespace shell::commands {
namespace {

using enum Type;

constexpr Arg k_credential_remove[] = {{"provider", string, true}};
constexpr Arg k_capture_start[] = {{"id", uuid, true}, {"language", string, true}};
constexpr Arg k_capture_stop[] = {{"transcribe", boolean, false}};
constexpr Arg k_capture_get[] = {{"id", uuid, true}};
constexpr Arg k_capture_delete[] = {{"id", uuid, true}};
constexpr Arg k_capture_import[] = {{"id", uuid, true}};
constexpr Arg k_capture_preview_start[] = {{"id", uuid, true}, {"options", record, true}};
constexpr Arg k_capture_preview[] = {{"id", uuid, true}, {"options", record, true}};
constexpr Arg k_prepare_delivery[] = {{"jobId", uuid, true}};
constexpr Arg k_deliver_transcript[] = {{"sessionId", string, true}, {"jobId", string, true}, {"text", string, true}};
constexpr Arg k_modes_save[] = {{"settings", record, true}};
constexpr Arg k_credential_prompt[] = {{"provider", string, true}};
constexpr Arg k_session_event[] = {{"message", any, true}};
constexpr Arg k_session_waiting[] = {{"count", count, true}};
constexpr Arg k_session_refused[] = {{"sessionId", string, true}, {"code", string, false}};
constexpr Arg k_shortcut_capture[] = {{"active", boolean, true}};
constexpr Arg k_dictation_probe_command[] = {{"action", string, true}};
constexpr Arg k_dictation_probe_receipt[] = {{"elapsedMs", number, false}, {"visibleMs", number, false}};
constexpr Arg k_probe_result[] = {{"result", bool_map, true}};
constexpr Arg k_tray_menu_measured[] = {{"width", number, true}, {"height", number, true}};
constexpr Arg k_tray_menu_command[] = {{"id", string, true}};
constexpr Arg k_overlay_action[] = {{"action", string, true}, {"epoch", string, false}, {"revision", integer, false}, {"nonce", integer, false}, {"shown", record, false}};
constexpr Arg k_window_command[] = {{"command", string, true}};
constexpr Arg k_account_sign_in[] = {{"attemptId", uuid, true}};
constexpr Arg k_account_reauthenticate[] = {{"attemptId", uuid, true}};
constexpr Arg k_account_cancel_sign_in[] = {{"attemptId", uuid, true}};
constexpr Arg k_account_sign_out[] = {{"localCopy", record, false}};
constexpr Arg k_account_switch[] = {{"attemptId", uuid, true}, {"localCopy", record, false}};
constexpr Arg k_account_sensitive[] = {{"attemptId", uuid, true}, {"action", any, true}, {"localCopy", record, false}};
constexpr Arg k_preferences_save[] = {{"preferences", record, true}};
constexpr Arg k_preferences_theme[] = {{"theme", record, true}};
constexpr Arg k_onboarding_save[] = {{"completed", boolean, true}};
constexpr Arg k_system_settings_save[] = {{"settings", record, true}, {"changed", string, false}};
constexpr Arg k_select_microphone[] = {{"deviceId", string, false}};
constexpr Arg k_microphone_prefer_built_in[] = {{"enabled", boolean, true}};
constexpr Arg k_import_model[] = {{"model", string, true}};
constexpr Arg k_storage_preview[] = {{"beforeMs", integer, false}, {"history", boolean, true}};
constexpr Arg k_storage_clear[] = {{"previewId", uuid, true}};
constexpr Arg k_legal_open[] = {{"kind", string, true}};
constexpr Arg k_notice_text[] = {{"path", string, true}};
constexpr Arg k_transcript_confirm[] = {{"id", uuid, true}, {"trust", string, true}};
constexpr Arg k_transcript_edit[] = {{"parent", uuid, true}, {"text", string, true}};
constexpr Arg k_transcript_delete[] = {{"id", uuid, true}};
constexpr Arg k_sync_preview[] = {{"categories", list, true}, {"disposition", any, true}};
constexpr Arg k_sync_confirm[] = {{"importId", uuid, true}, {"choices", record, true}};
constexpr Arg k_sync_control[] = {{"action", string, true}};
constexpr Arg k_sync_turn_off[] = {{"category", any, true}};
constexpr Arg k_sync_resolve[] = {{"id", uuid, true}, {"choice", any, true}};
constexpr Arg k_portable_import_preview[] = {{"categories", list, true}, {"mode", any, true}};
constexpr Arg k_portable_import_apply[] = {{"importId", uuid, true}, {"choices", record, true}};
constexpr Arg k_portable_import_discard[] = {{"importId", uuid, true}};
constexpr Arg k_portable_rollback[] = {{"importId", uuid, true}, {"rollbackSnapshotId", uuid, true}, {"expectedLocalRevision", integer, true}};
constexpr Arg k_portable_theme[] = {{"id", string, true}, {"kind", string, true}};
constexpr Arg k_transcript_preview[] = {{"mode", any, true}};
constexpr Arg k_transcript_page[] = {{"after", uuid, false}, {"restore", boolean, true}};

constexpr std::array<Command, 88> kCommands = {{
    {"updates_status", "main", RunsOn::main_thread, {}},
    {"updates_cancel", "main", RunsOn::main_thread, {}},
    {"updates_check", "main", RunsOn::task, {}},
    {"updates_download", "main", RunsOn::task, {}},
    {"updates_install", "main", RunsOn::task, {}},
    {"quit_ready", "main", RunsOn::task, {}},
    {"request_quit_command", "main", RunsOn::main_thread, {}},
    {"credential_remove", "main", RunsOn::task, k_credential_remove},
    {"data_location", "main", RunsOn::main_thread, {}},
    {"capture_start", "main", RunsOn::task, k_capture_start},
    {"capture_stop", "main", RunsOn::task, k_capture_stop},
    {"capture_status", "main", RunsOn::task, {}},
    {"capture_get", "main", RunsOn::task, k_capture_get},
    {"capture_list", "main", RunsOn::task, {}},
    {"capture_delete", "main", RunsOn::task, k_capture_delete},
    {"capture_import", "main", RunsOn::task, k_capture_import},
    {"capture_preview_start", "main", RunsOn::task, k_capture_preview_start},
    {"capture_preview", "main", RunsOn::task, k_capture_preview},
    {"prepare_delivery", "main", RunsOn::task, k_prepare_delivery},
    {"deliver_transcript", "main", RunsOn::task, k_deliver_transcript},
    {"modes_save", "main", RunsOn::task, k_modes_save},
    {"credential_prompt", "main", RunsOn::task, k_credential_prompt},
    {"session_event", "main", RunsOn::main_thread, k_session_event},
    {"session_waiting", "main", RunsOn::main_thread, k_session_waiting},
    {"session_refused", "main", RunsOn::main_thread, k_session_refused},
    {"shortcut_capture", "main", RunsOn::main_thread, k_shortcut_capture},
    {"dictation_probe_command", "main", RunsOn::main_thread, k_dictation_probe_command},
    {"dictation_probe_receipt", "main", RunsOn::main_thread, k_dictation_probe_receipt},
    {"probe_result", "main", RunsOn::main_thread, k_probe_result},
    {"tray_menu_ready", "tray-menu", RunsOn::main_thread, {}},
    {"tray_menu_measured", "tray-menu", RunsOn::main_thread, k_tray_menu_measured},
    {"tray_menu_command", "tray-menu", RunsOn::main_thread, k_tray_menu_command},
    {"tray_menu_dismiss", "tray-menu", RunsOn::main_thread, {}},
    {"overlay_action", "overlay", RunsOn::main_thread, k_overlay_action},
    {"window_command", "main", RunsOn::main_thread, k_window_command},
    {"window_state", "main", RunsOn::main_thread, {}},
    {"account_snapshot", "main", RunsOn::task, {}},
    {"account_sign_in", "main", RunsOn::task, k_account_sign_in},
    {"account_reauthenticate", "main", RunsOn::task, k_account_reauthenticate},
    {"account_cancel_sign_in", "main", RunsOn::task, k_account_cancel_sign_in},
    {"account_sign_out", "main", RunsOn::task, k_account_sign_out},
    {"account_switch", "main", RunsOn::task, k_account_switch},
    {"account_local_copy", "main", RunsOn::task, {}},
    {"account_tasks", "main", RunsOn::task, {}},
    {"account_sensitive", "main", RunsOn::task, k_account_sensitive},
    {"preferences_get", "main", RunsOn::main_thread, {}},
    {"preferences_save", "main", RunsOn::main_thread, k_preferences_save},
    {"preferences_theme", "main", RunsOn::main_thread, k_preferences_theme},
    {"onboarding_get", "main", RunsOn::main_thread, {}},
    {"onboarding_save", "main", RunsOn::main_thread, k_onboarding_save},
    {"accessibility_status", "main", RunsOn::main_thread, {}},
    {"accessibility_open", "main", RunsOn::main_thread, {}},
    {"system_settings_get", "main", RunsOn::main_thread, {}},
    {"system_settings_save", "main", RunsOn::main_thread, k_system_settings_save},
    {"list_microphones", "main", RunsOn::task, {}},
    {"select_microphone", "main", RunsOn::task, k_select_microphone},
    {"microphone_prefer_built_in", "main", RunsOn::task, k_microphone_prefer_built_in},
    {"import_model", "main", RunsOn::task, k_import_model},
    {"saved_attempts", "main", RunsOn::task, {}},
    {"history_delete", "main", RunsOn::task, {}},
    {"history_resume", "main", RunsOn::main_thread, {}},
    {"storage_status", "main", RunsOn::task, {}},
    {"storage_preview", "main", RunsOn::task, k_storage_preview},
    {"storage_clear", "main", RunsOn::task, k_storage_clear},
    {"open_data_folder", "main", RunsOn::main_thread, {}},
    {"legal_open", "main", RunsOn::main_thread, k_legal_open},
    {"notices_index", "main", RunsOn::main_thread, {}},
    {"notice_text", "main", RunsOn::main_thread, k_notice_text},
    {"notices_folder", "main", RunsOn::main_thread, {}},
    {"transcript_status", "main", RunsOn::task, {}},
    {"transcript_confirm", "main", RunsOn::task, k_transcript_confirm},
    {"transcript_edit", "main", RunsOn::task, k_transcript_edit},
    {"transcript_delete", "main", RunsOn::task, k_transcript_delete},
    {"sync_preview", "main", RunsOn::task, k_sync_preview},
    {"sync_confirm", "main", RunsOn::task, k_sync_confirm},
    {"sync_control", "main", RunsOn::task, k_sync_control},
    {"sync_turn_off", "main", RunsOn::task, k_sync_turn_off},
    {"sync_resolve", "main", RunsOn::task, k_sync_resolve},
    {"portable_status", "main", RunsOn::task, {}},
    {"portable_export", "main", RunsOn::task, {}},
    {"portable_import_preview", "main", RunsOn::task, k_portable_import_preview},
    {"portable_import_apply", "main", RunsOn::task, k_portable_import_apply},
    {"portable_import_discard", "main", RunsOn::task, k_portable_import_discard},
    {"portable_rollback", "main", RunsOn::task, k_portable_rollback},
    {"portable_theme", "main", RunsOn::task, k_portable_theme},
    {"transcript_preview", "main", RunsOn::task, k_transcript_preview},
    {"transcript_page", "main", RunsOn::task, k_transcript_page},
    {"transcript_turn_off", "main", RunsOn::task, {}},
}};

}  // namespace

const Command* find(std::string_view name) {
  auto it = std::find_if(kCommands.begin(), kCommands.end(), [&](const Command& c) { return c.name == name; });
  return it == kCommands.end() ? nullptr : &*it;
}

std::span<const Command> all() { return kCommands; }

}  // namespace shell::commands
