#!/usr/bin/env python3
"""A small login form for the auto-type run: an account box and a password box under the title given.

Like a program with work of its own, the form takes a moment over every key, so that keys wait in its queue
and are read a little after they were sent, as a busy program reads them.

Enter in the password box writes what both boxes hold to the answer file (hex of their UTF-8, one box a
line, written whole by a rename) and empties them for the next login. The form writes "ready" to the answer
file's side file "<answer>.ready" once it is shown and its account box has the focus.
"""
import os
import sys
import time
import tkinter as tk

title, answer = sys.argv[1], sys.argv[2]
root = tk.Tk()
root.title(title)
root.geometry("360x120+600+500")
account = tk.Entry(root, width=40)
password = tk.Entry(root, width=40, show="*")
account.pack(pady=8)
password.pack(pady=8)


def write(path, text):
    with open(path + ".part", "w", encoding="ascii") as f:
        f.write(text)
    os.replace(path + ".part", path)


def submit(_event=None):
    write(answer, account.get().encode().hex() + "\n" + password.get().encode().hex() + "\n")
    account.delete(0, tk.END)
    password.delete(0, tk.END)
    account.focus_set()
    return "break"


def tab_to_password(_event=None):
    password.focus_set()
    return "break"


def busy(_event=None):
    time.sleep(0.025)


for box in (account, password):
    box.bind("<KeyPress>", busy, add="+")
account.bind("<Tab>", tab_to_password)
password.bind("<Return>", submit)
account.bind("<Return>", submit)
account.focus_set()
root.after(200, lambda: write(answer + ".ready", "ready\n"))
root.mainloop()
