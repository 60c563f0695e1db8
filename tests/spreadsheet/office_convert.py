#!/usr/bin/env python3
"""Opens files in LibreOffice (headless, through UNO) and saves them again,
as a seller does with a spreadsheet program.

Usage: office_convert.py PROFILE_DIR DEADLINE_SECONDS JOB...
A job is IN|IN_FILTER|IN_OPTIONS|OUT|OUT_FILTER|OUT_OPTIONS (empty IN_FILTER:
LibreOffice chooses). LibreOffice runs with a profile of its own in
PROFILE_DIR, in the environment's locale, and is ended when the jobs are done
or the deadline has passed. Exits 0 when every job wrote its file.
"""

import os
import subprocess
import sys
import time

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException


def props(**values):
    return tuple(PropertyValue(Name=k, Value=v) for k, v in values.items())


def url(path):
    return uno.systemPathToFileUrl(os.path.abspath(path))


def main():
    profile, seconds, jobs = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
    deadline = time.monotonic() + seconds
    pipe = "pellaro_office_%d" % os.getpid()
    office = subprocess.Popen(
        ["soffice", "-env:UserInstallation=" + url(profile), "--headless", "--invisible", "--norestore",
         "--nologo", "--nodefault", "--nolockcheck", "--accept=pipe,name=%s;urp;" % pipe],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        # The first start of a fresh profile takes long: wait for the pipe, not a fixed time.
        while True:
            try:
                context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except NoConnectException:
                if office.poll() is not None:
                    sys.exit("LibreOffice ended before it answered (status %s)" % office.returncode)
                if time.monotonic() > deadline:
                    sys.exit("LibreOffice did not answer within %.0f s" % seconds)
                time.sleep(0.2)
        desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
        for job in jobs:
            source, in_filter, in_options, target, out_filter, out_options = job.split("|")
            if time.monotonic() > deadline:
                sys.exit("deadline passed before " + source)
            load = dict(Hidden=True)
            if in_filter:
                load.update(FilterName=in_filter, FilterOptions=in_options)
            doc = desktop.loadComponentFromURL(url(source), "_blank", 0, props(**load))
            if doc is None:
                sys.exit("LibreOffice could not open " + source)
            store = dict(FilterName=out_filter, Overwrite=True)
            if out_options:
                store.update(FilterOptions=out_options)
            doc.storeToURL(url(target), props(**store))
            doc.close(True)
            print("%s -> %s" % (source, target), flush=True)
        try:
            desktop.terminate()
        except Exception:  # the bridge goes down with it
            pass
    finally:
        try:
            office.wait(timeout=max(5.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            office.kill()
            office.wait()


if __name__ == "__main__":
    main()
