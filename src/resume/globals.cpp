// The checkpoints' state. Who writes it, and when:
// - Resume_SettingsAsRead: NoteSettingsAsRead, at configuration;
// - Resume_Generation: WriteCheckpoint at the end of intervals, and
//   RestoreRunRecords and NoteEarlierCheckpoint at set-up.
// The thread that writes the checkpoint files touches none of it; what it
// knows of the checkpoint on disk is its own, behind KeptFilesOnDisk.
#include "resume/resume.h"

std::vector<SavedSetting> Resume_SettingsAsRead;  // the parameter file as read
int64_t Resume_Generation;                        // of the last checkpoint begun
