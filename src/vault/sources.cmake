velkaro_core(
    RecordStore.cpp
    RunDirectory.cpp
)
velkaro_ui(
    MessageBoxEx.cpp
    PasswordPrompt.cpp
)
velkaro_ui(WindowEffect.cpp WindowFrame.cpp SkinnedWindow.cpp GridView.cpp PopupMenu.cpp BalloonTip.cpp FileDialogs.cpp ShellOpen.cpp Clipboard.cpp QtTranslations.cpp)
velkaro_core(SecretBytes.cpp SealedSecret.cpp)
velkaro_core(GuardedBuffer.cpp)
velkaro_ui(BusyWork.cpp)
velkaro_core(Codepage.cpp)
velkaro_core(AtomicFile.cpp StoreStatus.cpp StoreCodec.cpp KdfCost.cpp FileLock.cpp ProcessHardening.cpp)
velkaro_core(PasswordStrength.cpp RandomSource.cpp PasswordGenerator.cpp LeakedPasswordList.cpp)
velkaro_core(DiskState.cpp BackupFolder.cpp RetiredKeys.cpp)
