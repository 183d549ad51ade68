@echo off
rem A watcher that runs for weeks on Windows, started by the Task Scheduler
rem (village-watch-task.xml). Keep this file and village-watch.exe in
rem C:\village-watch. One copy of this file per account: the settings of
rem its account are the lines below, each in one place. For a second account
rem copy this file (village-watch-bob.cmd), give the copy its own account,
rem password file, report and page, and register a task for it
rem (README-windows.txt).
setlocal
rem The mixi account's e-mail address.
set "account=you@example.com"
rem The world's host, as the browser's address bar shows it while playing;
rem reached over HTTPS.
set "world=m1.3gokushi.jp"
rem The pause between polls: seconds, or with a unit (30s, 5m, 2h).
set "interval=60"
rem The password as the first line of this file, which only you may read:
rem   icacls C:\village-watch\password.txt /inheritance:r /grant:r "%USERNAME%:R"
rem No process list shows the password.
set "password_file=password.txt"
rem The report, and the cause lines of standard error beside it.
set "report=village.tsv"
set "errors=village.err"
rem The page of the village, which any browser opens (double-click it):
rem written anew after every poll, with the last 14 days that a watcher
rem started again reads back from it. Empty: no page.
set "page=village.html"
rem Any other options. --renew signs in again when a game session ends, and
rem a refused first sign-in waits and tries again instead of ending the run.
set "options=--renew 3"

cd /d "%~dp0"
set "page_option="
if defined page set page_option=--page "%page%"
set crashes=0
:again
village-watch.exe %options% --world "%world%" %page_option% --password-file "%password_file%" -- "%account%" %interval% >> "%report%" 2>> "%errors%"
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
