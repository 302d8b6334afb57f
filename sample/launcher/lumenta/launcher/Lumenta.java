package lumenta.launcher;

import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.io.PrintStream;
import java.lang.management.ManagementFactory;

import lumenta.util.HostPaths;

/**
 * The sample application's main class. It keeps the lock file
 * %APPDATA%\quorvale\.lock while it runs and shows what it was started with:
 * the Java VM, the class path and where its classes came from, the system
 * properties, the working directory and the arguments. It prints that to
 * standard output and, with LUMENTA_REPORT naming a file, appends it there.
 *
 * LUMENTA_CRASH makes it end otherwise after the report: "exit:N" calls
 * System.exit(N) and "throw" throws out of main, both leaving the lock file
 * as a crash does; "exit-unlocked:N" deletes the lock file and then calls
 * System.exit(N); "hold:FILE" returns from main while a thread of its own runs on until
 * FILE exists (that thread then ends the application in order).
 * With LUMENTA_CRASH_ONCE naming a file, it does so only when that file is
 * not there yet, and makes it.
 */
public final class Lumenta {
    private static final String[] PROPERTIES = {
        "felix.config.properties",
        "java.util.logging.config.file",
        "java.library.path",
        "jna.library.path",
        "lumenta.LUMENTA_HOME_DIR_NAME",
    };
    private static final String[] PARTS = {
        "lumenta.parts.Felix",
        "lumenta.parts.JdicAll",
        "lumenta.parts.JdicStub",
        "lumenta.parts.BcProvider",
        "lumenta.launcher.Lumenta",
        "lumenta.util.HostPaths",
    };

    private static PrintStream report;

    private Lumenta() {
    }

    public static void main(String[] args) throws Exception {
        String reportPath = System.getenv("LUMENTA_REPORT");
        if (reportPath != null && !reportPath.isEmpty()) {
            OutputStream file = new FileOutputStream(HostPaths.toLocal(reportPath), true);
            report = new PrintStream(file, true, "UTF-8");
        }
        File lock = lockFile();
        lock.getParentFile().mkdirs();
        new FileOutputStream(lock).close();

        show("[start]");
        show("java.vm.name=" + System.getProperty("java.vm.name"));
        show("java.version=" + System.getProperty("java.version"));
        show("os.name=" + System.getProperty("os.name"));
        show("pid=" + processId());
        show("java.class.path=" + System.getProperty("java.class.path"));
        for (String part : PARTS) {
            show("class " + part + "=" + HostPaths.origin(Class.forName(part)));
        }
        for (String name : PROPERTIES) {
            show(name + "=" + System.getProperty(name));
        }
        show("user.dir=" + System.getProperty("user.dir"));
        show("lock=" + lock);
        show("argc=" + args.length);
        for (int i = 0; i < args.length; i++) {
            show("arg" + i + "=" + args[i]);
        }

        String crash = crashRequested();
        if (crash.startsWith("exit:")) {
            int code = Integer.parseInt(crash.substring(5));
            show("end=exit " + code);
            System.exit(code);
        } else if (crash.startsWith("exit-unlocked:")) {
            int code = Integer.parseInt(crash.substring(14));
            lock.delete();
            show("end=exit " + code + " unlocked");
            System.exit(code);
        } else if (crash.equals("throw")) {
            show("end=throw");
            throw new IllegalStateException("crash requested");
        } else if (crash.startsWith("hold:")) {
            holdAfterMain(Thread.currentThread(), HostPaths.toLocal(crash.substring(5)), lock);
            show("main=returning");
            return;
        }
        lock.delete();
        show("end=orderly");
    }

    /** The id of this process as its system knows it ("12345@host" names it in Java 8). */
    private static String processId() {
        String name = ManagementFactory.getRuntimeMXBean().getName();
        int at = name.indexOf('@');
        return at > 0 ? name.substring(0, at) : name;
    }

    private static File lockFile() throws IOException {
        String appData = System.getenv("APPDATA");
        if (appData == null) {
            throw new IOException("APPDATA is not set");
        }
        String home = System.getProperty("lumenta.LUMENTA_HOME_DIR_NAME", "quorvale");
        return new File(new File(HostPaths.toLocal(appData), home), ".lock");
    }

    private static String crashRequested() throws IOException {
        String crash = System.getenv("LUMENTA_CRASH");
        if (crash == null) {
            return "";
        }
        String once = System.getenv("LUMENTA_CRASH_ONCE");
        if (once != null && !once.isEmpty()) {
            File marker = HostPaths.toLocal(once);
            if (marker.exists()) {
                return "";
            }
            new FileOutputStream(marker).close();
        }
        return crash;
    }

    /** A thread that is not a daemon and outlives main: it says so once main has returned, then waits for the file. */
    private static void holdAfterMain(final Thread main, final File release, final File lock) {
        Thread holder = new Thread("lumenta-holder") {
            @Override
            public void run() {
                try {
                    while (runsMain(main)) {
                        Thread.sleep(10);
                    }
                    show("holder=main has returned");
                    while (!release.exists()) {
                        Thread.sleep(10);
                    }
                    lock.delete();
                    show("end=holder");
                } catch (InterruptedException e) {
                    show("holder=interrupted");
                }
            }
        };
        holder.setDaemon(false);
        holder.start();
    }

    private static boolean runsMain(Thread main) {
        for (StackTraceElement frame : main.getStackTrace()) {
            if (frame.getClassName().equals(Lumenta.class.getName()) && frame.getMethodName().equals("main")) {
                return true;
            }
        }
        return false;
    }

    private static synchronized void show(String line) {
        System.out.println(line);
        System.out.flush();
        if (report != null) {
            report.println(line);
            report.flush();
        }
    }
}
