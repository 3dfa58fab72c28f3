<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>AlternateClick</name>
    <message>
        <location filename="../../src/platform/AlternateClick.cpp" line="+27"/>
        <source>Option-click</source>
        <translation>Wahltaste-Klick</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Shift-click</source>
        <translation>Umschalt-Klick</translation>
    </message>
</context>
<context>
    <name>DisplayTarget</name>
    <message>
        <location filename="../../src/core/DisplayTarget.cpp" line="+30"/>
        <source>%1 is not set</source>
        <translation>%1 ist nicht gesetzt</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1=%2 could not be opened</source>
        <translation>%1=%2 lässt sich nicht öffnen</translation>
    </message>
    <message>
        <location line="+43"/>
        <source>Qt platform %1</source>
        <translation>Qt-Plattform %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>ostrel: no display to show the tray icon on (%1). Run Ostrel as the desktop&apos;s user, from within the desktop session.</source>
        <translation>ostrel: kein Bildschirm für das Symbol im Systemabschnitt (%1). Starten Sie Ostrel als Benutzer der Arbeitsfläche, aus deren Sitzung heraus.</translation>
    </message>
</context>
<context>
    <name>JsonSettingsFile</name>
    <message>
        <source>it is a folder</source>
        <translation>es ist ein Ordner</translation>
    </message>
    <message>
        <source>it is a named pipe</source>
        <translation>es ist eine benannte Pipe</translation>
    </message>
    <message>
        <source>it is a device</source>
        <translation>es ist ein Gerät</translation>
    </message>
    <message>
        <source>it is a socket</source>
        <translation>es ist ein Socket</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>es ist keine normale Datei</translation>
    </message>
    <message>
        <source>it is larger than %1 MB</source>
        <translation>es ist größer als %1 MB</translation>
    </message>
    <message>
        <source>it is not valid: %1</source>
        <translation>es ist ungültig: %1</translation>
    </message>
    <message>
        <source>the unusable file could not be moved aside: %1</source>
        <translation>die unbrauchbare Datei konnte nicht beiseitegelegt werden: %1</translation>
    </message>
    <message>
        <source>the folder %1 could not be created</source>
        <translation>der Ordner %1 konnte nicht angelegt werden</translation>
    </message>
</context>
<context>
    <name>JsonSettingsFormat</name>
    <message>
        <source>%1 at byte %2</source>
        <translation>%1 bei Byte %2</translation>
    </message>
    <message>
        <source>not a JSON object</source>
        <translation>kein JSON-Objekt</translation>
    </message>
</context>
<context>
    <name>MachineEntryLook</name>
    <message>
        <source>state not known yet</source>
        <translation>Zustand noch unbekannt</translation>
    </message>
    <message>
        <location filename="../../src/core/MachineEntryLook.cpp" line="+24"/>
        <source>running</source>
        <translation>läuft</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>paused</source>
        <translation>angehalten</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>saved</source>
        <translation>gesichert</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>aborted</source>
        <translation>abgebrochen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>inaccessible</source>
        <translation>nicht zugänglich</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>not running</source>
        <translation>läuft nicht</translation>
    </message>
    <message>
        <location line="+30"/>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>%1 (inaccessible: %2)</source>
        <translation>%1 (nicht zugänglich: %2)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>inaccessible: %1</source>
        <translation>nicht zugänglich: %1</translation>
    </message>
    <message>
        <source>No virtual machines</source>
        <translation>Keine virtuellen Maschinen</translation>
    </message>
    <message>
        <source>%1 of %2 running</source>
        <translation>%1 von %2 laufen</translation>
    </message>
</context>
<context>
    <name>MachineTableModel</name>
    <message>
        <location filename="../../src/ui/MachineTableModel.cpp" line="+123"/>
        <source>%1 (inaccessible)</source>
        <translation>%1 (nicht zugänglich)</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>Hidden from menu</source>
        <translation>Im Menü ausgeblendet</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>UUID</source>
        <translation>UUID</translation>
    </message>
</context>
<context>
    <name>NativeSettingsBackend</name>
    <message>
        <source>it is not valid</source>
        <translation>es ist ungültig</translation>
    </message>
    <message>
        <source>it could not be written</source>
        <translation>es konnte nicht geschrieben werden</translation>
    </message>
</context>
<context>
    <name>Preferences</name>
    <message>
        <location filename="../../src/ui/Preferences.ui" line="+14"/>
        <source>Preferences</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Preferences sections</source>
        <translation>Einstellungsbereiche</translation>
    </message>
    <message>
        <location line="+7"/>
        <location line="+6"/>
        <source>Machines</source>
        <translation>Maschinen</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Machines in menu order. Drag rows or use Move Up and Move Down to reorder them.</source>
        <translation>Maschinen in der Reihenfolge des Menüs. Zum Umsortieren Zeilen ziehen oder „Nach oben“ und „Nach unten“ verwenden.</translation>
    </message>
    <message>
        <location line="+48"/>
        <source>Options for the selected machines</source>
        <translation>Optionen für die ausgewählten Maschinen</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Options…</source>
        <translation>Optionen…</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Hide the selected machines from the menu or show them again</source>
        <translation>Die ausgewählten Maschinen im Menü ausblenden oder wieder anzeigen</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Hide from Menu</source>
        <translation>Im Menü ausblenden</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>Move the selected machines up</source>
        <translation>Die ausgewählten Maschinen nach oben verschieben</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Move Up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Move the selected machines down</source>
        <translation>Die ausgewählten Maschinen nach unten verschieben</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Move Down</source>
        <translation>Nach unten</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <location line="+6"/>
        <location line="+3"/>
        <source>Start Ostrel at login</source>
        <translation>Ostrel bei der Anmeldung starten</translation>
    </message>
    <message>
        <location line="+7"/>
        <location line="+3"/>
        <source>Check which machines are running each time the menu opens</source>
        <translation>Bei jedem Öffnen des Menüs prüfen, welche Maschinen laufen</translation>
    </message>
    <message>
        <location line="+10"/>
        <location line="+3"/>
        <source>Click on a running machine shows the stop dialog</source>
        <translation>Klick auf eine laufende Maschine zeigt den Dialog zum Beenden</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>What a click on a running machine does</source>
        <translation>Was ein Klick auf eine laufende Maschine bewirkt</translation>
    </message>
    <message>
        <location line="+27"/>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>About Ostrel</source>
        <translation>Über Ostrel</translation>
    </message>
    <message>
        <source>Hosts</source>
        <translation>Hosts</translation>
    </message>
    <message>
        <source>Computers whose machines the menu reaches through SSH, in menu order.</source>
        <translation>Rechner, deren Maschinen das Menü über SSH erreicht, in der Reihenfolge des Menüs.</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>SSH destination</source>
        <translation>SSH-Ziel</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Add a host</source>
        <translation>Einen Host hinzufügen</translation>
    </message>
    <message>
        <source>Add…</source>
        <translation>Hinzufügen…</translation>
    </message>
    <message>
        <source>Edit the selected host</source>
        <translation>Den ausgewählten Host bearbeiten</translation>
    </message>
    <message>
        <source>Edit…</source>
        <translation>Bearbeiten…</translation>
    </message>
    <message>
        <source>Remove the selected host</source>
        <translation>Den ausgewählten Host entfernen</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Move the selected host up</source>
        <translation>Den ausgewählten Host nach oben verschieben</translation>
    </message>
    <message>
        <source>Move the selected host down</source>
        <translation>Den ausgewählten Host nach unten verschieben</translation>
    </message>
    <message>
        <source>Machines on the selected host:</source>
        <translation>Maschinen auf dem ausgewählten Host:</translation>
    </message>
    <message>
        <source>Machines on the selected host</source>
        <translation>Maschinen auf dem ausgewählten Host</translation>
    </message>
    <message>
        <source>The host's machines as the menu last saw them, each with its remote desktop option.</source>
        <translation>Die Maschinen des Hosts, wie das Menü sie zuletzt sah, jede mit ihrer Remote-Desktop-Option.</translation>
    </message>
    <message>
        <source>Machine</source>
        <translation>Maschine</translation>
    </message>
    <message>
        <source>Remote desktop</source>
        <translation>Remote-Desktop</translation>
    </message>
    <message>
        <source>The menu lists the machines of these computers too. Ostrel reaches them through SSH with your keys and agent, never with a password; each needs VirtualBox and an SSH server.</source>
        <translation>Das Menü zeigt auch die Maschinen dieser Rechner. Ostrel erreicht sie über SSH mit Ihren Schlüsseln und Ihrem Agenten, nie mit einem Passwort; jeder braucht VirtualBox und einen SSH-Server.</translation>
    </message>
</context>
<context>
    <name>QtUserPrompts</name>
    <message>
        <location filename="../../src/ui/QtUserPrompts.cpp" line="+75"/>
        <source>Locate VirtualBox</source>
        <translation>VirtualBox auswählen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Applications (*.app)</source>
        <translation>Programme (*.app)</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Locate the VirtualBox installation folder</source>
        <translation>Installationsordner von VirtualBox auswählen</translation>
    </message>
</context>
<context>
    <name>SettingsProblemAlert</name>
    <message>
        <source>%1 was changed by another program and could not be used: %2.

It was moved to %3, and Ostrel saves the settings it is using.</source>
        <translation>%1 wurde von einem anderen Programm geändert und konnte nicht verwendet werden: %2.

Die Datei wurde nach %3 verschoben, und Ostrel speichert die Einstellungen, die es verwendet.</translation>
    </message>
    <message>
        <source>%1 was changed by another program and could not be used: %2.

It could not be moved aside (%3), so Ostrel leaves it as it is and keeps the settings it is using until it quits.</source>
        <translation>%1 wurde von einem anderen Programm geändert und konnte nicht verwendet werden: %2.

Die Datei konnte nicht beiseitegelegt werden (%3). Ostrel lässt sie daher unverändert und behält die Einstellungen, die es verwendet, bis es beendet wird.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Ostrel could not save its settings</source>
        <translation>Ostrel konnte seine Einstellungen nicht sichern</translation>
    </message>
    <message>
        <source>%1 could not be written: %2.

Changes made now last only until Ostrel quits.</source>
        <translation>%1 konnte nicht geschrieben werden: %2.

Änderungen gelten jetzt nur, bis Ostrel beendet wird.</translation>
    </message>
    <message>
        <source>Ostrel could not read its settings</source>
        <translation>Ostrel konnte seine Einstellungen nicht lesen</translation>
    </message>
    <message>
        <source>%1 could not be used: %2.

It was moved to %3, and Ostrel starts with default settings.</source>
        <translation>%1 ließ sich nicht verwenden: %2.

Die Datei wurde nach %3 verschoben, und Ostrel beginnt mit den Standardeinstellungen.</translation>
    </message>
    <message>
        <source>%1 could not be used: %2.

It could not be moved aside (%3), so Ostrel leaves it as it is and runs with default settings.</source>
        <translation>%1 ließ sich nicht verwenden: %2.

Sie konnte nicht beiseitegelegt werden (%3), daher lässt Ostrel sie unverändert und läuft mit den Standardeinstellungen.</translation>
    </message>
</context>
<context>
    <name>ShutdownOption</name>
    <message>
        <location filename="../../src/core/ShutdownOption.cpp" line="+17"/>
        <source>Saving state…</source>
        <translation>Zustand wird gespeichert…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Failed to save the state of &apos;%1&apos;</source>
        <translation>Der Zustand von „%1“ konnte nicht gesichert werden</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Sending shutdown signal…</source>
        <translation>Signal zum Herunterfahren wird gesendet…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Failed to send the shutdown signal to &apos;%1&apos;</source>
        <translation>Das Signal zum Herunterfahren konnte nicht an „%1“ gesendet werden</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Powering machine off…</source>
        <translation>Virtuelle Maschine wird ausgeschaltet…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Failed to power off &apos;%1&apos;</source>
        <translation>„%1“ konnte nicht ausgeschaltet werden</translation>
    </message>
</context>
<context>
    <name>StopDialog</name>
    <message>
        <source>VirtualBox did not finish the command in time; Ostrel ended it.</source>
        <translation>VirtualBox hat den Befehl nicht rechtzeitig beendet; Ostrel hat ihn abgebrochen.</translation>
    </message>
    <message>
        <location filename="../../src/ui/StopDialog.ui" line="+6"/>
        <source>Stop Virtual Machine</source>
        <translation>Virtuelle Maschine beenden</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Running machine</source>
        <translation>Laufende Maschine</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>How to stop the machine</source>
        <translation>Wie die Maschine beendet wird</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Stop the machine</source>
        <translation>Maschine beenden</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>&amp;Save the machine state</source>
        <translation>Zustand der Maschine &amp;speichern</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Send the shutdown signal (&amp;ACPI power button)</source>
        <translation>Signal zum &amp;Herunterfahren senden (ACPI-Netzschalter)</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>&amp;Power off the machine</source>
        <translation>Maschine &amp;ausschalten</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Stopping the machine</source>
        <translation>Maschine wird beendet</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <location line="+21"/>
        <location line="+3"/>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <location line="+10"/>
        <location line="+3"/>
        <location filename="../../src/ui/StopDialog.cpp" line="+108"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../../src/ui/StopDialog.cpp" line="-50"/>
        <source>&apos;%1&apos; is currently running</source>
        <translation>„%1“ läuft gerade</translation>
    </message>
    <message>
        <location line="+49"/>
        <source>VirtualBox refused the command.</source>
        <translation>VirtualBox hat den Befehl abgelehnt.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is currently paused</source>
        <translation>„%1“ ist gerade angehalten</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>The machine is paused: it will be resumed to receive the shutdown signal.</source>
        <translation>Die Maschine ist angehalten: Sie wird fortgesetzt, damit sie das Signal zum Herunterfahren empfängt.</translation>
    </message>
</context>
<context>
    <name>TrayAvailability</name>
    <message>
        <location filename="../../src/ui/TrayAvailability.cpp" line="+17"/>
        <source>Ostrel shows its menu in the system tray, but this desktop has none.

On GNOME, install and enable the “AppIndicator and KStatusNotifierItem Support” extension (package gnome-shell-extension-appindicator). Other desktops have a tray, or a panel applet that adds one.

Ostrel will appear as soon as a tray is available.</source>
        <translation>Ostrel zeigt sein Menü im Systemabschnitt der Kontrollleiste an, aber diese Arbeitsumgebung hat keinen.

Unter GNOME installieren und aktivieren Sie die Erweiterung „AppIndicator and KStatusNotifierItem Support“ (Paket gnome-shell-extension-appindicator). Andere Arbeitsumgebungen haben einen Systemabschnitt oder ein Leisten-Applet, das einen hinzufügt.

Ostrel erscheint, sobald ein Systemabschnitt verfügbar ist.</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>No System Tray</source>
        <translation>Kein Systemabschnitt</translation>
    </message>
</context>
<context>
    <name>VBoxManageRunner</name>
    <message>
        <source>Looked for %1 and %2.</source>
        <translation>Gesucht wurde nach %1 und %2.</translation>
    </message>
    <message>
        <source>Quit Ostrel</source>
        <translation>Ostrel beenden</translation>
    </message>
    <message>
        <source>There is no %1 in %2. Please locate the folder VirtualBox is installed in.</source>
        <translation>In %2 gibt es kein %1. Bitte wählen Sie den Ordner, in dem VirtualBox installiert ist.</translation>
    </message>
    <message>
        <source>VBoxManage %1 did not finish within %2 seconds and was ended.</source>
        <translation>VBoxManage %1 war nach %2 Sekunden nicht fertig und wurde beendet.</translation>
    </message>
    <message>
        <source>VBoxManage %1 printed more than %2 MB and was ended.</source>
        <translation>VBoxManage %1 hat mehr als %2 MB ausgegeben und wurde beendet.</translation>
    </message>
    <message>
        <location filename="../../src/core/VBoxManageRunner.cpp" line="+70"/>
        <source>Failed to find the VirtualBox application</source>
        <translation>VirtualBox wurde nicht gefunden</translation>
    </message>
    <message>
        <location line="-6"/>
        <source>Please locate the VirtualBox application</source>
        <translation>Bitte wählen Sie aus, wo VirtualBox installiert ist</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Locate…</source>
        <translation>Auswählen…</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <location line="+63"/>
        <source>Missing command line tools</source>
        <translation>Kommandozeilenwerkzeuge fehlen</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>Failed to launch the virtual machine &apos;%1&apos;</source>
        <translation>Die virtuelle Maschine „%1“ konnte nicht gestartet werden</translation>
    </message>
    <message>
        <location line="-59"/>
        <location line="+12"/>
        <location line="+34"/>
        <source>VirtualBox command line utilities must be installed</source>
        <translation>Die Kommandozeilenwerkzeuge von VirtualBox müssen installiert sein</translation>
    </message>
    <message>
        <location line="+2"/>
        <location line="+12"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Try opening it in the main VirtualBox application</source>
        <translation>Versuchen Sie, sie im Hauptprogramm von VirtualBox zu öffnen</translation>
    </message>
    <message>
        <source>VBoxManage did not finish in time.</source>
        <translation>VBoxManage ist nicht rechtzeitig fertig geworden.</translation>
    </message>
    <message>
        <source>Open the download page</source>
        <translation>Download-Seite öffnen</translation>
    </message>
    <message>
        <source>VirtualBox was not found</source>
        <translation>VirtualBox wurde nicht gefunden</translation>
    </message>
</context>
<context>
    <name>VMAppController</name>
    <message>
        <source>%1 did not answer</source>
        <translation>%1 hat nicht geantwortet</translation>
    </message>
    <message>
        <source>Ostrel could not find out whether “%1” is running on %2, so it neither started nor stopped it. Try again in a moment.</source>
        <translation>Ostrel konnte nicht feststellen, ob „%1“ auf %2 läuft, und hat sie daher weder gestartet noch gestoppt. Versuchen Sie es gleich noch einmal.</translation>
    </message>
    <message>
        <source>The host did not answer within %1 seconds.</source>
        <translation>Der Host hat nicht innerhalb von %1 Sekunden geantwortet.</translation>
    </message>
    <message>
        <source>Failed to start %1 on %2</source>
        <translation>%1 konnte auf %2 nicht gestartet werden</translation>
    </message>
    <message>
        <source>The host did not finish the command in time; Ostrel ended it.</source>
        <translation>Der Host hat den Befehl nicht rechtzeitig beendet; Ostrel hat ihn abgebrochen.</translation>
    </message>
    <message>
        <source>VirtualBox on the host refused the command, or the host could not be reached.</source>
        <translation>VirtualBox auf dem Host hat den Befehl abgelehnt, oder der Host war nicht erreichbar.</translation>
    </message>
    <message>
        <source>Could not read the host key of %1</source>
        <translation>Der Host-Schlüssel von %1 konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>The host did not offer a key, or ssh did not say where it keeps known keys. Check that it is reachable and try again.</source>
        <translation>Der Host hat keinen Schlüssel angeboten, oder ssh hat nicht gesagt, wo es bekannte Schlüssel ablegt. Prüfen Sie, ob er erreichbar ist, und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>The host key of %1 is not known</source>
        <translation>Der Host-Schlüssel von %1 ist nicht bekannt</translation>
    </message>
    <message>
        <source>Ostrel has not reached %1 before. The host offers these keys:

%2

Accept them only if they are the host&apos;s own: on the host, “ssh-keygen -lf” on its key files shows the same fingerprints. Accepted keys are added to %3.</source>
        <translation>Ostrel hat %1 bisher nicht erreicht. Der Host bietet diese Schlüssel an:

%2

Nehmen Sie sie nur an, wenn es die eigenen Schlüssel des Hosts sind: Auf dem Host zeigt „ssh-keygen -lf“ für seine Schlüsseldateien dieselben Fingerabdrücke. Angenommene Schlüssel werden zu %3 hinzugefügt.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Accept Key</source>
        <translation>Schlüssel annehmen</translation>
    </message>
    <message>
        <source>Could not store the host key of %1</source>
        <translation>Der Host-Schlüssel von %1 konnte nicht gespeichert werden</translation>
    </message>
    <message>
        <location filename="../../src/ui/VMAppController.cpp" line="+121"/>
        <source>VirtualBox machines</source>
        <translation>VirtualBox-Maschinen</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Status Menu</source>
        <translation>Statusmenü</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Launch VirtualBox</source>
        <translation>VirtualBox starten</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Preferences…</source>
        <translation>Einstellungen…</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <location line="+39"/>
        <source>%1 (running)</source>
        <translation>%1 (läuft)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1 (not running)</source>
        <translation>%1 (läuft nicht)</translation>
    </message>
    <message>
        <source>%1 (starting…)</source>
        <translation>%1 (wird gestartet…)</translation>
    </message>
    <message>
        <source>%1 (stopping…)</source>
        <translation>%1 (wird angehalten…)</translation>
    </message>
    <message>
        <source>Reading the machines…</source>
        <translation>Maschinen werden gelesen…</translation>
    </message>
    <message>
        <source>VirtualBox is not answering</source>
        <translation>VirtualBox antwortet nicht</translation>
    </message>
    <message>
        <source>No virtual machines</source>
        <translation>Keine virtuellen Maschinen</translation>
    </message>
    <message>
        <source>%1 (checking…)</source>
        <translation>%1 (wird geprüft…)</translation>
    </message>
    <message>
        <source>VirtualBox did not answer within %1 seconds.</source>
        <translation>VirtualBox hat nicht innerhalb von %1 Sekunden geantwortet.</translation>
    </message>
    <message>
        <source>VirtualBox did not answer</source>
        <translation>VirtualBox hat nicht geantwortet</translation>
    </message>
    <message>
        <source>Ostrel could not find out whether “%1” is running, so it neither started nor stopped it. Try again in a moment.</source>
        <translation>Ostrel konnte nicht feststellen, ob „%1“ läuft, und hat die Maschine daher weder gestartet noch angehalten. Versuchen Sie es gleich noch einmal.</translation>
    </message>
    <message>
        <location line="+71"/>
        <source>Failed to open VirtualBox settings file</source>
        <translation>Die Einstellungsdatei von VirtualBox konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Anzeigen</translation>
    </message>
    <message>
        <source>Stop…</source>
        <translation>Beenden…</translation>
    </message>
    <message>
        <source>&apos;%1&apos; did not react to the shutdown signal</source>
        <translation>„%1“ hat nicht auf das Signal zum Herunterfahren reagiert</translation>
    </message>
    <message>
        <source>It was paused and was resumed to receive the signal; %1 seconds later it is still running. Choose it in the menu to save its state or to power it off.</source>
        <translation>Sie war angehalten und wurde fortgesetzt, um das Signal zu empfangen; %1 Sekunden später läuft sie noch. Wählen Sie sie im Menü, um ihren Zustand zu speichern oder sie auszuschalten.</translation>
    </message>
    <message>
        <source>VirtualBox not found</source>
        <translation>VirtualBox nicht gefunden</translation>
    </message>
    <message>
        <source>Locate VirtualBox…</source>
        <translation>VirtualBox suchen…</translation>
    </message>
</context>
<context>
    <name>VMPreferences</name>
    <message>
        <source>Ostrel could not be set to start at login</source>
        <translation>Ostrel konnte nicht für den Start bei der Anmeldung eingerichtet werden</translation>
    </message>
    <message>
        <source>Ostrel could not be kept from starting at login</source>
        <translation>Der Start von Ostrel bei der Anmeldung konnte nicht abgeschaltet werden</translation>
    </message>
    <message>
        <source>The login helper failed to change the autostart entry in your configuration folder.</source>
        <translation>Das Anmeldehilfsprogramm konnte den Autostart-Eintrag in Ihrem Konfigurationsordner nicht ändern.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../../src/ui/VMPreferences.cpp" line="+131"/>
        <source>Machine options</source>
        <translation>Maschinenoptionen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Start at Launch</source>
        <translation>Beim Programmstart starten</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Run in Headless Mode</source>
        <translation>Im Headless-Modus ausführen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Run in Remote Desktop Server Mode</source>
        <translation>Im Remote-Desktop-Servermodus ausführen</translation>
    </message>
    <message>
        <location line="+8"/>
        <location line="+136"/>
        <source>Hide from Menu</source>
        <translation>Im Menü ausblenden</translation>
    </message>
    <message>
        <location line="-120"/>
        <source>Off: Ostrel&apos;s login helper is not installed. Install Ostrel (its Debian package or make install) and start the installed program to use this.</source>
        <translation>Aus: Das Anmeldehilfsprogramm von Ostrel ist nicht installiert. Installieren Sie Ostrel (sein Debian-Paket oder make install) und starten Sie das installierte Programm, um dies zu nutzen.</translation>
    </message>
    <message>
        <location line="+68"/>
        <source>Click				: show stop dialog
%1		: switch to a machine (when possible)</source>
        <translation>Klicken				: Dialog zum Beenden anzeigen
%1		: zur Maschine wechseln (wenn möglich)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Click				: switch to a machine (when possible)
%1		: show stop dialog</source>
        <translation>Klicken				: zur Maschine wechseln (wenn möglich)
%1		: Dialog zum Beenden anzeigen</translation>
    </message>
    <message>
        <location line="+44"/>
        <source>Show in Menu</source>
        <translation>Im Menü anzeigen</translation>
    </message>
    <message>
        <source>A running machine offers &quot;Stop…&quot; first, then &quot;Show&quot; (switch to it)</source>
        <translation>Eine laufende Maschine bietet zuerst „Beenden…“, dann „Anzeigen“ (zu ihr wechseln)</translation>
    </message>
    <message>
        <source>A running machine offers &quot;Show&quot; (switch to it) first, then &quot;Stop…&quot;</source>
        <translation>Eine laufende Maschine bietet zuerst „Anzeigen“ (zu ihr wechseln), dann „Beenden…“</translation>
    </message>
    <message>
        <source>The settings file's "Hosts" entry is not a list. Adding a host here replaces it.</source>
        <translation>Der Eintrag „Hosts“ der Einstellungsdatei ist keine Liste. Wird hier ein Host hinzugefügt, ersetzt er ihn.</translation>
    </message>
    <message>
        <source>Some entries under "Hosts" in the settings file name no SSH destination. They are not shown and are kept in the file as they are.</source>
        <translation>Einige Einträge unter „Hosts“ in der Einstellungsdatei nennen kein SSH-Ziel. Sie werden nicht angezeigt und bleiben unverändert in der Datei.</translation>
    </message>
    <message>
        <source>Select a host to see its machines.</source>
        <translation>Wählen Sie einen Host, um seine Maschinen zu sehen.</translation>
    </message>
    <message>
        <source>Not reached yet</source>
        <translation>Noch nicht erreicht</translation>
    </message>
    <message>
        <source>No machines on this host</source>
        <translation>Keine Maschinen auf diesem Host</translation>
    </message>
    <message>
        <source>Remote desktop</source>
        <translation>Remote-Desktop</translation>
    </message>
</context>
<context>
    <name>VirtualBoxSettings</name>
    <message>
        <location filename="../../src/core/VirtualBoxSettings.cpp" line="+64"/>
        <source>The file &apos;%1&apos; could not be read.</source>
        <translation>Die Datei „%1“ konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>%1 at byte %2 of the file &apos;%3&apos;.</source>
        <translation>%1 bei Byte %2 der Datei „%3“.</translation>
    </message>
    <message>
        <location line="+93"/>
        <source>Unable to find &apos;%1&apos; in the folder &apos;%2&apos;</source>
        <translation>„%1“ wurde im Ordner „%2“ nicht gefunden</translation>
    </message>
    <message>
        <location line="+59"/>
        <source>The file &apos;%1&apos; describes no machine.</source>
        <translation>Die Datei „%1“ beschreibt keine Maschine.</translation>
    </message>
</context>
<context>
    <name>AboutText</name>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Free software under the MIT licence.</source>
        <translation>Freie Software unter der MIT-Lizenz.</translation>
    </message>
</context>
<context>
    <name>BoundedFile</name>
    <message>
        <source>The file &apos;%1&apos; does not exist.</source>
        <translation>Die Datei „%1“ existiert nicht.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a regular file.</source>
        <translation>„%1“ ist keine gewöhnliche Datei.</translation>
    </message>
    <message>
        <source>The file &apos;%1&apos; is larger than %2 MB.</source>
        <translation>Die Datei „%1“ ist größer als %2 MB.</translation>
    </message>
    <message>
        <source>The file &apos;%1&apos; could not be read.</source>
        <translation>Die Datei „%1“ konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The file &apos;%1&apos; could not be read: %2.</source>
        <translation>Die Datei „%1“ konnte nicht gelesen werden: %2.</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>A tray menu for your VirtualBox machines.</source>
        <translation>Ein Menü im Systembereich für Ihre VirtualBox-Maschinen.</translation>
    </message>
    <message>
        <source>Show this help and exit.</source>
        <translation>Diese Hilfe zeigen und beenden.</translation>
    </message>
    <message>
        <source>Show the version and exit.</source>
        <translation>Die Version zeigen und beenden.</translation>
    </message>
    <message>
        <source>Open the Preferences window (of the Ostrel that already runs, if one does).</source>
        <translation>Das Einstellungsfenster öffnen (das des bereits laufenden Ostrel, falls eines läuft).</translation>
    </message>
    <message>
        <source>Unexpected argument &apos;%1&apos;.</source>
        <translation>Unerwartetes Argument „%1“.</translation>
    </message>
</context>
<context>
    <name>InstallHint</name>
    <message>
        <source>On Debian and Ubuntu, install VirtualBox with Oracle&apos;s .deb package or repository from the VirtualBox website.</source>
        <translation>Installieren Sie VirtualBox unter Debian und Ubuntu mit dem .deb-Paket oder der Paketquelle von Oracle von der VirtualBox-Website.</translation>
    </message>
    <message>
        <source>On Fedora and Red Hat systems, install VirtualBox from RPM Fusion or with Oracle&apos;s package from the VirtualBox website.</source>
        <translation>Installieren Sie VirtualBox unter Fedora und Red Hat aus RPM Fusion oder mit dem Paket von Oracle von der VirtualBox-Website.</translation>
    </message>
    <message>
        <source>On openSUSE, install VirtualBox with: zypper install virtualbox</source>
        <translation>Installieren Sie VirtualBox unter openSUSE mit: zypper install virtualbox</translation>
    </message>
    <message>
        <source>On Arch Linux, install VirtualBox with: pacman -S virtualbox</source>
        <translation>Installieren Sie VirtualBox unter Arch Linux mit: pacman -S virtualbox</translation>
    </message>
    <message>
        <source>Install VirtualBox from your system&apos;s packages or from the VirtualBox website.</source>
        <translation>Installieren Sie VirtualBox aus den Paketen Ihres Systems oder von der VirtualBox-Website.</translation>
    </message>
    <message>
        <source>Ostrel looked for %1.</source>
        <translation>Ostrel hat nach %1 gesucht.</translation>
    </message>
    <message>
        <source>If VirtualBox is installed, start it once so that it makes this file.</source>
        <translation>Wenn VirtualBox installiert ist, starten Sie es einmal, damit es diese Datei anlegt.</translation>
    </message>
    <message>
        <source>Install VirtualBox with the macOS package from the VirtualBox website.</source>
        <translation>Installieren Sie VirtualBox mit dem macOS-Paket von der VirtualBox-Website.</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Ostrel cannot make sure that it runs only once</source>
        <translation>Ostrel kann nicht sicherstellen, dass es nur einmal läuft</translation>
    </message>
    <message>
        <source>The instance lock could not be used (%1).

If Ostrel is already running, a second one adds a second icon.</source>
        <translation>Die Sperre gegen einen zweiten Start konnte nicht verwendet werden (%1).

Wenn Ostrel bereits läuft, fügt ein zweites ein zweites Symbol hinzu.</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Run Anyway</source>
        <translation>Trotzdem starten</translation>
    </message>
</context>
<context>
    <name>RemoteHost</name>
    <message>
        <source>The host has no SSH destination.</source>
        <translation>Der Host hat kein SSH-Ziel.</translation>
    </message>
    <message>
        <source>The SSH destination must be a host name or user@host, with no spaces and not starting with "-".</source>
        <translation>Das SSH-Ziel muss ein Hostname oder benutzer@host sein, ohne Leerzeichen und nicht mit „-“ am Anfang.</translation>
    </message>
    <message>
        <source>The port must be from 1 to 65535.</source>
        <translation>Der Port muss zwischen 1 und 65535 liegen.</translation>
    </message>
    <message>
        <source>The tool's path must be one line.</source>
        <translation>Der Pfad des Werkzeugs muss eine einzige Zeile sein.</translation>
    </message>
</context>
<context>
    <name>HostEditDialog</name>
    <message>
        <source>Edit Host</source>
        <translation>Host bearbeiten</translation>
    </message>
    <message>
        <source>Add Host</source>
        <translation>Host hinzufügen</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>SSH destination</source>
        <translation>SSH-Ziel</translation>
    </message>
    <message>
        <source>user@host</source>
        <translation>benutzer@host</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>optional</source>
        <translation>optional</translation>
    </message>
    <message>
        <source>Remote tool</source>
        <translation>Werkzeug auf dem Host</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>SSH destination:</source>
        <translation>SSH-Ziel:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Remote tool:</source>
        <translation>Werkzeug auf dem Host:</translation>
    </message>
    <message>
        <source>Why the host cannot be stored</source>
        <translation>Warum der Host nicht gespeichert werden kann</translation>
    </message>
</context>
<context>
    <name>HostListEditing</name>
    <message>
        <source>Another host already has this SSH destination and port.</source>
        <translation>Ein anderer Host hat bereits dieses SSH-Ziel und diesen Port.</translation>
    </message>
</context>
<context>
    <name>HostKeys</name>
    <message>
        <source>There is no host key to accept.</source>
        <translation>Es gibt keinen Host-Schlüssel zum Annehmen.</translation>
    </message>
    <message>
        <source>The host key is not in the form ssh writes.</source>
        <translation>Der Host-Schlüssel hat nicht die Form, die ssh schreibt.</translation>
    </message>
    <message>
        <source>Could not read %1: %2</source>
        <translation>%1 konnte nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>The host key %1 has been revoked.</source>
        <translation>Der Host-Schlüssel %1 wurde widerrufen.</translation>
    </message>
    <message>
        <source>Another key of this host is already known: its key has changed. It is not replaced here.</source>
        <translation>Ein anderer Schlüssel dieses Hosts ist bereits bekannt: Sein Schlüssel hat sich geändert. Er wird hier nicht ersetzt.</translation>
    </message>
    <message>
        <source>Could not make the folder %1.</source>
        <translation>Der Ordner %1 konnte nicht angelegt werden.</translation>
    </message>
    <message>
        <source>Could not write %1: %2</source>
        <translation>%1 konnte nicht geschrieben werden: %2</translation>
    </message>
</context>
<context>
    <name>HostReach</name>
    <message>
        <source>no answer in time</source>
        <translation>keine Antwort in der Zeit</translation>
    </message>
    <message>
        <source>ssh could not be started</source>
        <translation>ssh konnte nicht gestartet werden</translation>
    </message>
    <message>
        <source>ssh ended abnormally</source>
        <translation>ssh endete unerwartet</translation>
    </message>
    <message>
        <source>ssh failed without saying why</source>
        <translation>ssh schlug fehl, ohne den Grund zu nennen</translation>
    </message>
</context>
<context>
    <name>HostSubmenu</name>
    <message>
        <source>Reading the machines…</source>
        <translation>Maschinen werden gelesen…</translation>
    </message>
    <message>
        <source>Check Host Key…</source>
        <translation>Host-Schlüssel prüfen…</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Stop…</source>
        <translation>Beenden…</translation>
    </message>
    <message>
        <source>not reachable: %1</source>
        <translation>nicht erreichbar: %1</translation>
    </message>
    <message>
        <source>No virtual machines</source>
        <translation>Keine virtuellen Maschinen</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>Remote desktop on port %1</source>
        <translation>Entfernter Desktop auf Port %1</translation>
    </message>
</context>
<context>
    <name>RemoteHostSource</name>
    <message>
        <source>no answer within %1 seconds</source>
        <translation>keine Antwort innerhalb von %1 Sekunden</translation>
    </message>
    <message>
        <source>no answer within its time limit</source>
        <translation>keine Antwort innerhalb der Zeitgrenze</translation>
    </message>
    <message>
        <source>%1 was not found there</source>
        <translation>%1 wurde dort nicht gefunden</translation>
    </message>
    <message>
        <source>its host key is not known yet</source>
        <translation>sein Host-Schlüssel ist noch nicht bekannt</translation>
    </message>
    <message>
        <source>its host key has changed; it may not be the host you added</source>
        <translation>sein Host-Schlüssel hat sich geändert; es ist vielleicht nicht der Host, den Sie hinzugefügt haben</translation>
    </message>
    <message>
        <source>ssh could not reach it</source>
        <translation>ssh konnte ihn nicht erreichen</translation>
    </message>
</context>
<context>
    <name>SshToolRunner</name>
    <message>
        <source>Refused to send an unexpected argument to %1.</source>
        <translation>Ein unerwartetes Argument wurde nicht an %1 gesendet.</translation>
    </message>
    <message>
        <source>no answer within %1 seconds</source>
        <translation>keine Antwort innerhalb von %1 Sekunden</translation>
    </message>
    <message>
        <source>VBoxManage %1 printed more than %2 MB and was ended.</source>
        <translation>VBoxManage %1 gab mehr als %2 MB aus und wurde beendet.</translation>
    </message>
</context>
</TS>
