@echo off
rem A watcher that runs for weeks on Windows, started by the Task Scheduler
rem (village-watch-task.xml). Keep this file, village-watch.exe and
rem password.txt in C:\village-watch. password.txt holds the password as its
rem first line, and only you may read it:
rem   icacls C:\village-watch\password.txt /inheritance:r /grant:r "%USERNAME%:R"
rem No process list shows the password. Replace the address with the
rem platform account's. --renew signs in again when a game session ends, and
rem a refused first sign-in waits and tries again instead of ending the run.
cd /d "%~dp0"
set crashes=0
:again
village-watch.exe --renew 3 --password-file password.txt you@example.com >> village.tsv 2>> village.err
rem Status 1 is an error the watcher told (a usage error, an unreadable
rem password file, a sign-in that failed for good): starting again would only
rem repeat it. Any other status is a crash: start again a minute later, but
rem not more than five times, so that a crashing watcher cannot keep signing
rem in (ping waits; timeout needs a console).
set status=%errorlevel%
if %status% equ 0 exit /b 0
if %status% equ 1 exit /b 1
set /a crashes+=1
if %crashes% gtr 5 exit /b %status%
ping -n 61 127.0.0.1 > nul
goto again
