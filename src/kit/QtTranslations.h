#pragma once

class QCoreApplication;

// Qt's own Chinese texts (file dialogs, their questions, a line edit's context menu), from the translations
// folder beside the program (the portable folder ships them) or else Qt's own, and the kinds of file (folder,
// file, …) that those lack. False when neither has Qt's texts: those then stay in English.
bool loadQtTranslations(QCoreApplication& app);
