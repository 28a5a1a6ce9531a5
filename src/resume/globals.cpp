// The checkpoints' state. Who writes it, and when:
// - Resume_SettingsAsRead: NoteSettingsAsRead, at configuration;
// - Resume_Generation and Resume_KeptFiles: WriteCheckpoint and
//   WaitForCheckpoint at the end of intervals, RestoreRunRecords at the
//   set-up of a resumed run, DeleteCheckpoint at the finish.
// The thread that writes a checkpoint's file touches none of it.
#include "resume/resume.h"

std::vector<SavedSetting> Resume_SettingsAsRead;  // the parameter file as read
int64_t Resume_Generation;                        // of the last checkpoint begun
std::vector<std::string> Resume_KeptFiles;        // kept by the checkpoint on disk
