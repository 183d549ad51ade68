@echo off
rem A watcher that runs for weeks on Windows, started by the Task Scheduler
rem (docs\village-watch-task.xml). Keep this file, village-watch.exe and
rem password.txt in C:\village-watch. password.txt holds the password, one
rem word, and only you may read it:
rem   icacls C:\village-watch\password.txt /inheritance:r /grant:r "%USERNAME%:R"
rem The password is read from standard input, so no process list shows it.
rem Replace the address with the platform account's.
cd /d "%~dp0"
:again
village-watch.exe --renew 3 you@example.com < password.txt >> village.tsv 2>> village.err
rem Should the watcher end all the same (its first sign-in failed, say),
rem it starts again a minute later (ping waits; timeout needs a console).
ping -n 61 127.0.0.1 > nul
goto again
