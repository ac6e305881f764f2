# Figures written by gnuplot's own EMF terminal: lines, points, a filled
# curve and text.
set terminal emf size 640,480 enhanced font "Liberation Sans,14"
set output ARG1."/gnuplot-lines.emf"
set title "Functions"
set grid
set key top left
plot [0:10] sin(x)*5 lw 4 title "sine", cos(x)*4 lw 3 dt 2 title "cosine", x/2 with points pt 7 ps 2 title "points"
set output ARG1."/gnuplot-filled.emf"
set title "Filled"
set style fill solid 0.6
plot [0:10] sin(x)*3+4 with filledcurves y1=0 lc rgb "#2e7d32" title "area", 6 lc rgb "#c62828" lw 3 title "six"
set output ARG1."/gnuplot-bars.emf"
set title "Bars"
set style data histograms
set style fill solid 1.0 border -1
$data << EOD
A 3 5
B 6 2
C 4 7
D 8 3
EOD
plot $data using 2:xtic(1) title "first", '' using 3 title "second"
