package lumenta.util;

import java.io.File;
import java.io.IOException;
import java.net.URISyntaxException;
import java.security.CodeSource;

/**
 * Paths the application gets from Windows. On Windows they are used as they
 * are; a Java VM for Linux running under Wine sees the same Windows values
 * (APPDATA, say), and a drive letter there stands for a link in the Wine
 * prefix's dosdevices directory.
 */
public final class HostPaths {
    private HostPaths() {
    }

    public static boolean isWindows() {
        return File.separatorChar == '\\';
    }

    /** The file that a Windows path names, on this system. */
    public static File toLocal(String windowsPath) throws IOException {
        if (isWindows() || windowsPath.startsWith("/")) {
            return new File(windowsPath);
        }
        if (windowsPath.length() < 2 || windowsPath.charAt(1) != ':') {
            return new File(windowsPath.replace('\\', '/'));
        }
        char drive = Character.toLowerCase(windowsPath.charAt(0));
        File link = new File(winePrefix(), "dosdevices/" + drive + ":");
        String rest = windowsPath.substring(2).replace('\\', '/');
        return new File(link.getCanonicalPath() + (rest.startsWith("/") ? rest : "/" + rest));
    }

    private static File winePrefix() {
        String prefix = System.getenv("WINEPREFIX");
        if (prefix != null && !prefix.isEmpty()) {
            return new File(prefix);
        }
        return new File(System.getProperty("user.home"), ".wine");
    }

    /** The jar or directory a class was loaded from, relative to the working directory where it lies below it. */
    public static String origin(Class<?> loaded) {
        CodeSource source = loaded.getProtectionDomain().getCodeSource();
        if (source == null || source.getLocation() == null) {
            return "?";
        }
        try {
            String path = new File(source.getLocation().toURI()).getCanonicalPath();
            String base = new File(System.getProperty("user.dir")).getCanonicalPath() + File.separator;
            return path.startsWith(base) ? path.substring(base.length()).replace(File.separatorChar, '/') : path;
        } catch (IOException | URISyntaxException e) {
            return source.getLocation().toString();
        }
    }
}
